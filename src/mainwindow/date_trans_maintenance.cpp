// The maintenance tabs' buttons and their actions.
#include "date_trans.h"
#include "date_trans_host.h"
#include "mainwindow/maintenance/maintenance_tools.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/handler_guard.h"

#include <QCheckBox>
#include <QPushButton>

// Meant to run once. The connections below keep a raw pointer to the tools, so a second run would
// replace the tools while the first set of connections still calls the old ones.
void TDateTrans::wireMaintenance()
{
    // The adapter is made first because the tools take it by reference; it has to outlive them.
    host_ = std::make_unique<DateTransHost>(*this);
    Maintenance = std::make_unique<MaintenanceTools>(*host_);
    MaintenanceTools* tools = Maintenance.get();

    auto click = [this, tools](QPushButton* b, void (MaintenanceTools::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [tools, handler] { RunGuarded([tools, handler] { (tools->*handler)(); }); });
    };
    click(GetDBut, &MaintenanceTools::GetDButClick);
    click(SpeedButton2, &MaintenanceTools::SpeedButton2Click);
    click(SpeedButton3, &MaintenanceTools::SpeedButton3Click);
    // Button and handler numbers differ here and in the next two lines, and again at BitBtn16.
    // This table alone defines the pairing, so don't match them up by name.
    click(BitBtn12, &MaintenanceTools::SpeedButton10Click);
    click(BitBtn14, &MaintenanceTools::SpeedButton11Click);
    click(BitBtn13, &MaintenanceTools::SpeedButton14Click);
    click(BitBtn15, &MaintenanceTools::BitBtn15Click);
    click(bbVerifyTMS, &MaintenanceTools::bbVerifyTMSClick);
    click(bbVerifyXilinx, &MaintenanceTools::bbVerifyXilinxClick);
    click(BitBtn16, &MaintenanceTools::SpeedButton13Click);
    click(BitBtn11, &MaintenanceTools::BitBtn11Click);
    click(BitBtn7, &MaintenanceTools::BitBtn7Click);
    click(BitBtn8, &MaintenanceTools::BitBtn8Click);
    click(BitBtn10, &MaintenanceTools::BitBtn10Click);
    click(BitBtn17, &MaintenanceTools::BitBtn17Click);
    click(BitBtn19, &MaintenanceTools::BitBtn19Click);
    click(BitBtn26, &MaintenanceTools::BitBtn26Click);
    click(BitBtn18, &MaintenanceTools::BitBtn18Click);
    click(BitBtn21, &MaintenanceTools::BitBtn21Click);
    click(BitBtn29, &MaintenanceTools::BitBtn29Click);
    click(bbVerifySP2, &MaintenanceTools::bbVerifySP2Click);

    // These signals follow the value, not the mouse: Qt also emits valueChanged when code sets a
    // different number, so restoring AdrREprom after this point runs its handler too.
    connect(FlashTMSAdr, &TRadioGroup::itemIndexChanged, this,
            [tools] { RunGuarded([tools] { tools->FlashTMSAdrClick(); }); });
    connect(AdrREprom, &QDoubleSpinBox::valueChanged, this,
            [tools] { RunGuarded([tools] { tools->AdrREpromChange(); }); });
    // The four boxes share one handler, which isn't told which box changed or how; toggled fires
    // on ticking and on unticking alike.
    for (QCheckBox* jmp : {cbJMP1, cbJMP2, cbJMP3, cbJMP4})
        connect(jmp, &QCheckBox::toggled, this, [tools] { RunGuarded([tools] { tools->cbJMP4Click(); }); });

    // The three read buttons stay down after a click until their handler lets them go.
    for (QPushButton* b : {GetDBut, SpeedButton2, SpeedButton3})
        b->setCheckable(true);
    // Nothing is in RAM yet that could be flashed.
    BitBtn13->setEnabled(false);
    BitBtn15->setEnabled(false);
}
