// The menu loop: the first pass runs the header query unasked, every later
// pass shows the menu, reads one choice per line and runs its action.
#ifndef QUORVANTIL_MENU_H
#define QUORVANTIL_MENU_H

// Runs until the user chooses Exit or standard input ends; closes the port
// and returns the program's exit status.
int menu_loop();

#endif
