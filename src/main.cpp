// kalvora             the program
// kalvora --automation   the same, drivable by WebKitWebDriver
// kalvora --alert TITLE MESSAGE   a critical alert that ends when dismissed (started by the
//                                 program itself to report a failure)
#include <cstring>

#include "host/gtk/alert.h"
#include "host/gtk/run_application.h"
#include "platform/alert.h"

int main(int argc, char** argv) {
    if (argc >= 2 && argv[1] == vornex::alert_mode_flag)
        return vornex::run_alert_mode(argc > 2 ? argv[2] : "", argc > 3 ? argv[3] : "");
    vornex::LaunchOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    vornex::run_application(options);
}
