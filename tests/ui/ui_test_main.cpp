#include "Application.h"

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    // The windows are driven without a display, also when ctest lists the tests.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    quillmar::Application app(argc, argv); // the program's own, as the tests of its handlers need
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
