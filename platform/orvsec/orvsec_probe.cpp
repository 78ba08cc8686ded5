// Exits with getDomainController()'s answer: the system's product type is read once when a
// process starts, so a test that changes it asks a new process.
extern "C" __declspec(dllimport) int getDomainController(void);

int main() { return getDomainController(); }
