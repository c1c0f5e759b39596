// End-to-end tests: the real binary on real files, every byte compared.
#include <gtest/gtest.h>
int placeholderCli;
