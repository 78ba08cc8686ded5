// What --for-user takes is checked against Windows' own limits before anything of the platform
// is asked: a SID of at most 15 sub-authorities of 32 bits each, a user name of at most 20
// characters, a domain of 15 (255 as a DNS name), a user principal name of 1024.
#include <optional>
#include <string>

#include "desktop_user.h"
#include "sim_test.h"

namespace {

// "S-1-5" and that many sub-authorities, of 1000 each.
std::string SidWith(std::size_t subAuthorities) {
  std::string sid = "S-1-5";
  // Five characters a round, so the length is 5 + 5 * subAuthorities: 85 for 16 and 5005 for 1000,
  // the lengths the messages below quote.
  for (std::size_t i = 0; i < subAuthorities; ++i) sid += "-1000";
  return sid;
}

// An argument of --for-user and how it is classified, or why it is refused.
struct LimitCase {
  const char* name;
  // A std::string, since several rows build their text when the table is initialised.
  std::string text;
  // The form recognised, a SID or a name; nullopt when the text is refused.
  std::optional<talopts::UserForm> form;
  std::string error = {};  // the whole message, when refused
  friend void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }
};

// Most limits are tried at the last value allowed and the first beyond. A dot in the domain
// selects the DNS limit: corp.example.org has 16 characters and passes, ABCDEFGHIJKLMNOP has 16
// and fails. 252 letters and .org make 256, and \kiosk brings the argument to 262. With @ the
// whole text counts: 1012 + 12 is 1024. The ä row is 21 bytes but 1 + 19 = 20 characters; the
// surrogate row is 2 + 19 = 21. Their literals are split after the escapes because a following b
// or c would be read as another hex digit.
const LimitCase kLimits[] = {
    {"sidOfFifteenSubAuthorities", SidWith(15), talopts::UserForm::Sid},
    {"sidOfNoSubAuthority", "S-1-5", talopts::UserForm::Sid},
    {"sidOfSixteen", SidWith(16), std::nullopt,
     "--for-user 'S-1-5-1000-1000-1000-1000-1000-1000-1000-1000-1000-1000-1000...' (85 characters) is not a SID: a "
     "SID has at most 15 sub-authorities after its authority, this one 16"},
    {"sidOfAThousand", SidWith(1000), std::nullopt,
     "--for-user 'S-1-5-1000-1000-1000-1000-1000-1000-1000-1000-1000-1000-1000...' (5005 characters) is not a SID: a "
     "SID has at most 15 sub-authorities after its authority, this one 1000"},
    {"subAuthorityOf32Bits", "S-1-5-21-4294967295", talopts::UserForm::Sid},
    {"subAuthorityBeyond32Bits", "S-1-5-21-4294967296", std::nullopt,
     "--for-user 'S-1-5-21-4294967296' is not a SID: its numbers have 32 bits (at most 4294967295), and '4294967296' "
     "is larger"},
    {"authorityBeyond32Bits", "S-1-99999999999999999999-1", std::nullopt,
     "--for-user 'S-1-99999999999999999999-1' is not a SID: its numbers have 32 bits (at most 4294967295), and "
     "'99999999999999999999' is larger"},
    {"revisionOtherThanOne", "S-2-5-18", std::nullopt,
     "--for-user 'S-2-5-18' is not a SID: S-1- and numbers joined by dashes, such as S-1-5-21-1-2-3-1001"},
    {"signInANumber", "S-1-5-+18", std::nullopt,
     "--for-user 'S-1-5-+18' is not a SID: S-1- and numbers joined by dashes, such as S-1-5-21-1-2-3-1001"},
    {"userNameOf20", "abcdefghijklmnopqrst", talopts::UserForm::Name},
    {"userNameOf21", "abcdefghijklmnopqrstu", std::nullopt,
     "--for-user 'abcdefghijklmnopqrstu' is longer than a user name can be: at most 20 characters, this one 21"},
    // Characters as Windows counts them: "ä" is one, "𝄞" (beyond the Basic Multilingual Plane) two.
    {"nonAsciiUserNameOf20", "\xC3\xA4" "bcdefghijklmnopqrst", talopts::UserForm::Name},
    {"userNameOf21WithASurrogatePair", "\xF0\x9D\x84\x9E" "cdefghijklmnopqrstu", std::nullopt,
     "--for-user '\xF0\x9D\x84\x9E" "cdefghijklmnopqrstu' is longer than a user name can be: at most 20 characters, "
     "this one 21"},
    {"domainUserNameOf21", "STATION\\abcdefghijklmnopqrstu", std::nullopt,
     "--for-user 'STATION\\abcdefghijklmnopqrstu' is longer than a user name can be: at most 20 characters, this one "
     "21"},
    {"netbiosDomainOf15", "ABCDEFGHIJKLMNO\\kiosk", talopts::UserForm::Name},
    {"netbiosDomainOf16", "ABCDEFGHIJKLMNOP\\kiosk", std::nullopt,
     "--for-user 'ABCDEFGHIJKLMNOP\\kiosk' names a domain longer than a domain's NetBIOS name can be: at most 15 "
     "characters, this one 16"},
    {"dnsDomain", "corp.example.org\\kiosk", talopts::UserForm::Name},
    {"dnsDomainOf256", std::string(252, 'a') + ".org\\kiosk", std::nullopt,
     "--for-user 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...' (262 characters) names a domain "
     "longer than a DNS domain name can be: at most 255 characters, this one 256"},
    {"principalNameLongerThanAUserName", "front-desk-kiosk-7@corp.example.org", talopts::UserForm::Name},
    {"principalNameOf1024", std::string(1012, 'a') + "@example.org", talopts::UserForm::Name},
    {"principalNameOf1025", std::string(1013, 'a') + "@example.org", std::nullopt,
     "--for-user 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa...' (1025 characters) is longer than a "
     "user principal name can be: at most 1024 characters, this one 1025"},
};

// WithParamInterface adds the row to SimTest, which stays the fixture's base.
class UserLimitTest : public SimTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(UserLimitTest, IsWithinWhatWindowsAllows) {
  const LimitCase& c = GetParam();
  std::string error;
  // Refused text yields nullopt, not the other form: S-2-5-18 would fit as a user name of 8
  // characters, yet it is reported as a bad SID.
  EXPECT_EQ(talopts::ParseUserArgument(c.text, error), c.form);
  // Compares the whole message, so the counts and the shortened quotation of a long argument are
  // checked too; for an accepted row it must be empty.
  EXPECT_EQ(error, c.error);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, UserLimitTest, ::testing::ValuesIn(kLimits), CaseName());

}  // namespace
