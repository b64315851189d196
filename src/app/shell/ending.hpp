#pragma once
// The one way the GUI program ends: Quit, closing the window without a tray, and the
// termination signals all come here, whatever runs at that moment.
namespace orvex::app {

class Ending {
  public:
    // Ends the event loop: every open modal dialog and menu is dismissed, newest first, so that
    // the loops they run return; then the main loop returns, and no window can refuse it.
    // Before the main loop runs, it is not started at all.
    void request();

    // Runs the main event loop until request(); returns its status (0 after request()).
    int run_loop();

  private:
    bool requested_ = false;
    bool running_ = false;
};

}  // namespace orvex::app
