// tessra: the program in the terminal, or with --web in a browser.
#include "frontends/web/web.h"
#include "shell/startup.h"

int main(int argc, char** argv) { return web::runTerminalOrWeb(argc, argv, tessraMain); }
