// The firmware's run from its reset entry is covered by test_startup.cpp.
