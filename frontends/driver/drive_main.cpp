// demo-drive: the headless driver around the demo program, which the
// driver's own tests run.
#include "frontends/demo/demo_main.h"
#include "frontends/driver/driver.h"

int main(int argc, char** argv) { return driver::runDriver(argc, argv, demoMain); }
