#pragma once
// The base of a Qt test: the application exists before any widget the test holds.
#include <gtest/gtest.h>

#include "qt_app.hpp"

namespace orvex::test {

class QtTest : public ::testing::Test {
  protected:
    QtTest() { qt_app(); }
};

}  // namespace orvex::test
