#pragma once
// The main window's launchers of the MODBUS windows. Unlike the stand
// launchers they hand nothing over: requests go to whatever address the
// main window's "Adr:" field last gave the link.

void LaunchVelmorForm();     // "MODBUS Emul Old Ver" (BitBtn24Click)
void LaunchTestKlimatForm(); // "Options 84637" (BitBtn20Click)
