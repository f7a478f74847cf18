// Closing a window of another program as its title bar's close button does, for the tests that
// run the program on the private display.
#ifndef VANTREL_TESTS_E2E_CLOSE_WINDOW_TEST_SUPPORT_H_
#define VANTREL_TESTS_E2E_CLOSE_WINDOW_TEST_SUPPORT_H_

#include <string>

namespace vantrel::testing {

// Asks the managed window titled `title` (on $DISPLAY) to close: WM_DELETE_WINDOW, as the window
// manager sends it. False when no such window is managed.
bool CloseWindowTitled(const std::string& title);

}  // namespace vantrel::testing

#endif  // VANTREL_TESTS_E2E_CLOSE_WINDOW_TEST_SUPPORT_H_
