#include "modbus_launchers.h"

#include "test_klimat_form.h"
#include "velmor_form.h"

void LaunchVelmorForm()
{
    if (VelmorForm)
        VelmorForm->exec();
}

void LaunchTestKlimatForm()
{
    if (TestKlimatForm)
        TestKlimatForm->exec();
}
