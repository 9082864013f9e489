# Included right after project() by `make bench`. The test-support library links GoogleTest
# even when the tests are off, but the top level looks GoogleTest up only for the tests.
find_package(GTest QUIET)
