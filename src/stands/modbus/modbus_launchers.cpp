/*
 * Runs a window modally unless BringForwardIfShown finds it already open; a null window pointer
 * does nothing.
 */
#include "modbus_launchers.h"

#include "platform/widgets/launch_guard.h"
#include "test_klimat_form.h"
#include "velmor_form.h"

void LaunchVelmorForm()
{
    if (VelmorForm && !BringForwardIfShown(VelmorForm))
        VelmorForm->exec();
}

void LaunchTestKlimatForm()
{
    if (TestKlimatForm && !BringForwardIfShown(TestKlimatForm))
        TestKlimatForm->exec();
}
