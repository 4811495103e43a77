// The main of every test program: GoogleTest's, then the threads the tests
// let go of (links and their readers) are waited for before the statics go.
#include <gtest/gtest.h>

#include "base/detached_threads.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return pel::base::end_process(RUN_ALL_TESTS());
}
