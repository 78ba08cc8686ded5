"""Runs the suite of the collection and the startup scripts, and ends with one line that says
how it went: "many-stations: N passed, M failed"."""

import sys
import unittest

suite = unittest.defaultTestLoader.loadTestsFromNames(["test_arguments", "test_many_stations"])
result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
failed = len(result.failures) + len(result.errors) + len(result.unexpectedSuccesses)
passed = result.testsRun - len(result.failures) - len(result.errors) - len(result.skipped)
print("many-stations: %d passed, %d failed" % (passed, failed))
sys.exit(0 if result.wasSuccessful() else 1)
