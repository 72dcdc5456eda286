// The main menu: the program's only loop, owner of the program state.
#pragma once

void MainMenu();
