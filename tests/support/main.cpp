// The main function of every test program: it first moves to the lab that ctest gave the test.
#include <gmock/gmock.h>

#include "support/lab.hpp"

int main(int argc, char** argv) {
    support::lab::use_allotted_lab();
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
