/*
 * Builds an operator panel dialog in two stages. The constructor lays out the fixed part:
 * splitter, tab pages, exchange controls, plot and layout editor. MyCreate then reads counts and
 * geometry from the project INI file into setup_ and creates the lamps, analog fields and check
 * boxes on hidden tabs, which are revealed as items land on them. The builders fill vectors
 * counted from 1, which the lookup methods read. The column widths found at the end of MyCreate
 * are the starting point for each later resize. Settings saved in the layout editor go to the INI
 * file and not to setup_, so they take effect with a newly built window.
 */
#include "duveda_form2o.h"

#include "link/crc_transaction.h"
#include "link/pauses.h"
#include "link/varvar.h"
#include "platform/dialogs.h"
#include "platform/ini_file.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/form_storage.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/lamp.h"
#include "platform/widgets/log_memo.h"
#include "platform/widgets/plot.h"
#include "platform/widgets/screen_fit.h"
#include "plot_data_file.h"
#include "stands/ain/stand_activation.h"

#include <QAbstractSeries>
#include <QApplication>
#include <QChart>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace
{

constexpr int kLogLimit = 100;

// The signal connections made here, and the show, close and label mouse handlers, reach their
// methods through this wrapper. Connect a new handler the same way, so that it runs under
// RunGuarded like its neighbours.
void guarded(const std::function<void()>& f)
{
    RunGuarded(f);
}

// QColor built from a QRgb ignores the alpha byte and is opaque, so the colour constants need no
// alpha of their own.
QColor rgb(uint32_t c)
{
    return QColor(QRgb(c));
}

// Sizes are in pixels, to match the pixel heights of the layout settings, and are capped at 500. A
// size of zero or less leaves the size alone: (w, 0) changes nothing, while (w, 0, true) only
// makes the font bold. With a positive size and the default argument, bold is switched off.
void setFontSize(QWidget* w, int size, bool bold = false)
{
    if (size <= 0 && !bold)
        return;
    QFont f = w->font();
    if (size > 0)
        f.setPixelSize(std::min(size, 500));
    f.setBold(bold);
    w->setFont(f);
}

// Item numbers start at 1 and slot 0 is an empty placeholder, so a vector of 17 entries serves
// numbers 1 to 16. Zero, negative and too large numbers give nullptr, as does any number while the
// vector is still empty; callers have to check for it.
template <class T> T* at(const std::vector<T*>& v, int n)
{
    return n >= 1 && n < int(v.size()) ? v[size_t(n)] : nullptr;
}

} // namespace

TDuvedaForm2o::TDuvedaForm2o(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("DuvedaForm2o"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // The lambda asks for the mouse state at the moment of the call, not at construction.
    rightButtonHeld = [] { return bool(QGuiApplication::mouseButtons() & Qt::RightButton); };
    buildFixed();
    activation_ = new StandActivation(this, [this] { guarded([this] { FormActivate(); }); });
    // Storage starts on the settings file of slot 0, because the slot is applied only in MyCreate,
    // which switches it to the file for SlotIndex.
    FormStorage2 = new TFormStorage(this, SlotSettingsFile(0), QStringLiteral("SetupForm"));
    FormStorage2->setStorePlacement(true);
    // Pairs of control name and property name. Timer1, LabelFilterCANID, PageReadINAll, PageSetup
    // and DirectoryEdit10 are object names given in buildFixed, so keep both places in step when
    // renaming a control.
    for (auto [c, p] : {std::pair{"Timer1", "Interval"},
                        {"LabelFilterCANID", "Caption"},
                        {"PageReadINAll", "ActivePage"},
                        {"PageSetup", "ActivePage"},
                        {"PageControl3", "ActivePage"},
                        {"VrZaprosOtvet", "Active"},
                        {"VrEnableOscil", "Active"},
                        {"vrRealOscil", "Active"},
                        {"vrStopOscilPwm", "Active"},
                        {"vrStopOscilError", "Active"},
                        {"rxOscilStep", "Value"},
                        {"rxOscilPeriod", "Value"},
                        {"rxCountOscilCh", "Value"},
                        {"LabelCurrentFileSetuoOscil", "Caption"},
                        {"LabelRefreshCanCMDSend", "Caption"},
                        {"DirectoryEdit10", "InitialDir"}})
        FormStorage2->addProperty(QLatin1String(c), QLatin1String(p));
    // The item tabs are the panel's scroll boxes: a project with many items
    // scrolls inside them, the window itself stays on the screen.
    ResizeWithinScreen(this, QSize(1200, 800));
}

TDuvedaForm2o::~TDuvedaForm2o()
{
    // FormDestroy: the run-time controls go with the window.
    plotsReady_ = false;
    // Deleted by hand while the child controls still exist: Qt destroys the children of a widget
    // only after this destructor body has finished.
    delete FormStorage2;
}

// ---- the designed part of the window

void TDuvedaForm2o::buildFixed()
{
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    auto button = [this, &named](const char* name, const QString& text, const QString& hint) {
        auto* b = new QPushButton(text, this);
        named(b, name);
        b->setToolTip(hint);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed in a
        // number field would then click one of them. The buttons made elsewhere in this window
        // switch it off for the same reason.
        b->setAutoDefault(false);
        return b;
    };
    auto powerButton = [&button](const char* name, const QString& text, const QString& hint) {
        QPushButton* b = button(name, text, hint);
        b->setCheckable(true);
        return b;
    };

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The timer is only configured here, not started. Its Interval is also in the constructor's
    // storage list, so 100 ms is the designed value and not necessarily the one in use.
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { guarded([this] { Timer1Timer(); }); });

    auto* top = new QHBoxLayout(this);
    // PanelLeftBig and PanelCheckBoxOut side by side, 10 px spare at the right.
    top->setContentsMargins(0, 0, 10, 0);
    top->setSpacing(0);
    PanelLeftBig = named(new QWidget(this), "PanelLeftBig");
    PanelCheckBoxOut = named(new QWidget(this), "PanelCheckBoxOut");
    top->addWidget(PanelLeftBig, 1);
    top->addWidget(PanelCheckBoxOut);

    auto* leftBig = new QVBoxLayout(PanelLeftBig);
    leftBig->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Vertical, PanelLeftBig);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    leftBig->addWidget(Splitter1);
    // The two parts of the splitter leave the designed gaps at their right
    // (applyDesignedWidths), each in a holder of the splitter's full width.
    smallHolder_ = new QWidget(Splitter1);
    graphHolder_ = new QWidget(Splitter1);
    PanelLeftSmall = named(new QWidget(smallHolder_), "PanelLeftSmall");
    PanelGraph = named(new QWidget(graphHolder_), "PanelGraph");
    for (auto [holder, panel] : {std::pair{smallHolder_, PanelLeftSmall}, {graphHolder_, PanelGraph}}) {
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(panel);
    }
    Splitter1->addWidget(smallHolder_);
    Splitter1->addWidget(graphHolder_);

    auto* small = new QHBoxLayout(PanelLeftSmall);
    // PageReadINAll: 10 px right of PanelAnalog and 20 px narrower than what is left.
    small->setContentsMargins(0, 0, 10, 0);
    small->setSpacing(10);
    PanelAnalog = named(new QWidget(PanelLeftSmall), "PanelAnalog");
    small->addWidget(PanelAnalog);
    auto* analog = new QVBoxLayout(PanelAnalog);
    analog->setContentsMargins(0, 0, 0, 0);
    cbAutoOK = new QCheckBox(QStringLiteral("AutoOK"), PanelAnalog);
    cbAutoOK->setObjectName(QStringLiteral("cbAutoOK"));
    cbAutoOK->setToolTip(QStringLiteral("Данные будут  применяться автоматически"));
    analog->addWidget(cbAutoOK);
    PageAnalogOutAll = new QTabWidget(PanelAnalog);
    PageAnalogOutAll->setObjectName(QStringLiteral("PageAnalogOutAll"));
    PageAnalogOutAll->setTabPosition(QTabWidget::South);
    analog->addWidget(PageAnalogOutAll, 1);

    PageSetup = new QTabWidget(PanelAnalog);
    PageSetup->setObjectName(QStringLiteral("PageSetup"));
    analog->addWidget(PageSetup);
    // The pages are created without a parent; addTab gives each one to the tab widget, which then
    // owns it.
    ts232 = named(new QWidget, "ts232");
    tsCAN = named(new QWidget, "tsCAN");
    tsGraph = named(new QWidget, "tsGraph");
    PageSetup->addTab(ts232, QStringLiteral("232"));
    PageSetup->addTab(tsCAN, QStringLiteral("CAN"));
    PageSetup->addTab(tsGraph, QStringLiteral("График"));

    vrRS323 = powerButton("vrRS323", QStringLiteral("RS232"), QStringLiteral("Включить обмен RS232"));
    // clicked reports user clicks only, so code may call setChecked on this button without running
    // the handler. vrEditRight uses toggled instead, and its handler also runs when code changes
    // the state.
    connect(vrRS323, &QPushButton::clicked, this, [this] { guarded([this] { vrRS323Click(); }); });
    BitBtn12 = button("BitBtn12", QStringLiteral("Full Start"), QStringLiteral("Start"));
    connect(BitBtn12, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn12Click(); }); });
    cbSlowRS232 = new QCheckBox(QStringLiteral("Slow232"), this);
    cbSlowRS232->setObjectName(QStringLiteral("cbSlowRS232"));
    cbSlowRS232->setToolTip(QStringLiteral("Посылать данные с паузами"));
    LabelCount1 = new QLabel(QStringLiteral("0"), this);
    LabelCount1->setObjectName(QStringLiteral("LabelCount1"));
    LabelCount2 = new QLabel(QStringLiteral("0"), this);
    LabelCount2->setObjectName(QStringLiteral("LabelCount2"));
    LightRS = new TApdStatusLight(this);
    LightRS->setObjectName(QStringLiteral("LightRS"));
    LightRS->setLitColor(QColor(128, 0, 128));
    LightRS->setNotLitColor(Qt::green);
    Memo1 = new LogMemo(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineLimit(kLogLimit);
    Memo1->setClearOnDoubleClick(true);
    // The controls above were created as children of the window. Adding them to a layout installed
    // on ts232 moves them into that tab, so they show and hide with it.
    auto* g232 = new QGridLayout(ts232);
    g232->addWidget(vrRS323, 0, 0);
    g232->addWidget(BitBtn12, 0, 1);
    g232->addWidget(cbSlowRS232, 0, 2);
    g232->addWidget(LightRS, 0, 3);
    g232->addWidget(LabelCount1, 1, 0);
    g232->addWidget(LabelCount2, 1, 1);
    g232->addWidget(Memo1, 2, 0, 1, 4);

    bbclear = button("bbclear", QStringLiteral("Zoom"), QStringLiteral("Start"));
    connect(bbclear, &QPushButton::clicked, this, [this] { guarded([this] { bbclearClick(); }); });
    BitBtn2 = button("BitBtn2", QStringLiteral("Clear Graph"), QStringLiteral("Start"));
    connect(BitBtn2, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn2Click(); }); });
    BitBtn3 = button("BitBtn3", QStringLiteral("Save data..."), QString());
    connect(BitBtn3, &QPushButton::clicked, this, [this] { guarded([this] { BitBtn3Click(); }); });
    auto* gGraph = new QHBoxLayout(tsGraph);
    gGraph->addWidget(bbclear);
    gGraph->addWidget(BitBtn2);
    gGraph->addWidget(BitBtn3);
    gGraph->addStretch(1);

    PageReadINAll = new QTabWidget(PanelLeftSmall);
    PageReadINAll->setObjectName(QStringLiteral("PageReadINAll"));
    small->addWidget(PageReadINAll, 1);
    tsOscil = named(new QWidget, "tsOscil");
    // The editor has to be built before the loop at the end of buildFixed, because this call fills
    // setupFields_, which that loop connects.
    TabSheet1 = buildLayoutEditor();
    PageReadINAll->addTab(tsOscil, QStringLiteral("CAN Осциллограф"));
    PageReadINAll->addTab(TabSheet1, QStringLiteral("Настройка формы"));

    auto* graph = new QVBoxLayout(PanelGraph);
    graph->setContentsMargins(0, 0, 0, 0);
    iPlot1 = new TiPlot(PanelGraph);
    iPlot1->setObjectName(QStringLiteral("iPlot1"));
    graph->addWidget(iPlot1);

    auto* right = new QVBoxLayout(PanelCheckBoxOut);
    right->setContentsMargins(0, 0, 0, 0);
    PageControlCheckBoxs = new QTabWidget(PanelCheckBoxOut);
    PageControlCheckBoxs->setObjectName(QStringLiteral("PageControlCheckBoxs"));
    PageControlCheckBoxs->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PageControlCheckBoxs, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { guarded([this, p] { PageControlCheckBoxsContextPopup(p); }); });
    right->addWidget(PageControlCheckBoxs, 1);
    vrEditRight = powerButton("vrEditRight", QStringLiteral("Edit"), QStringLiteral("Редактировать"));
    connect(vrEditRight, &QPushButton::toggled, this, [this] { guarded([this] { vrEditRightClick(); }); });
    right->addWidget(vrEditRight);
    Label28 = new QLabel(QStringLiteral("magic text::\n_new_panel\n_new_line"), PanelCheckBoxOut);
    Label28->setObjectName(QStringLiteral("Label28"));
    Label28->setToolTip(QStringLiteral("Выф можете добавить к именам магический текст."));
    Label28->setTextInteractionFlags(Qt::TextSelectableByMouse);
    right->addWidget(Label28);

    // This label and DirectoryEdit10 stay hidden. They carry stored values: the Caption of one and
    // the InitialDir of the other are in the constructor's storage list.
    LabelFilterCANID = new QLabel(QStringLiteral("$EEEE01"), this);
    LabelFilterCANID->setObjectName(QStringLiteral("LabelFilterCANID"));
    LabelFilterCANID->hide();
    DirectoryEdit10 = new TDirectoryEdit(this);
    DirectoryEdit10->setObjectName(QStringLiteral("DirectoryEdit10"));
    DirectoryEdit10->hide();
    buildCan();
    buildOscil();
    // The layout editor's fields share the oscilloscope's change handler.
    for (TRxSpinEdit* f : setupFields_)
        connect(f, &QDoubleSpinBox::valueChanged, this,
                [this] { guarded([this] { rxCountOscilChChange(); }); });
}

// Creates one number field for each entry of kPanelSetupKeys, so that setupFields_[i] edits
// PanelSetup value i, and then arranges the fields in two groups. The page is returned without a
// parent, and the caller hands it to a tab widget.
QWidget* TDuvedaForm2o::buildLayoutEditor()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    auto* v = new QVBoxLayout(page);
    auto* out = new QGroupBox(QStringLiteral("Передача Терминал -> VK14"), page);
    auto* in = new QGroupBox(QStringLiteral("Прием VK14 ->Терминал"), page);
    auto* gOut = new QGridLayout(out);
    auto* gIn = new QGridLayout(in);
    setupFields_.assign(kPanelSetupCount, nullptr);
    for (int i = 0; i < kPanelSetupCount; ++i) {
        // The limits of 1 to 1024 keep zero and negative counts or pixel sizes out of the editor.
        auto* f = new TRxSpinEdit(1, 1024, 1, 0, page);
        f->setObjectName(QStringLiteral("d") + QLatin1String(kPanelSetupKeys[size_t(i)].key));
        setupFields_[size_t(i)] = f;
    }
    const QString wordsCap = QStringLiteral("Цифровые, слов");
    const QString analogCap = QStringLiteral("Аналог, слов");
    const QStringList geometry = {QStringLiteral("В ряд, шт."), QStringLiteral("В закладке, штук"),
                                  QStringLiteral("Ширина ряда, пикс."),
                                  QStringLiteral("Высота строки, пикс."),
                                  QStringLiteral("Высота данных, пикс.")};
    // Each logical column takes two grid columns, captions on the left and fields on the right:
    // title in row 0, word count in row 1, geometry from row 2. The geometry settings are
    // addressed as firstGeo + k, so their enumerators must stay consecutive and in the order of
    // the captions. For the analog column (col 1) and k = 4, the caption goes to row 6, column 2,
    // and the field to column 3. Digital groups pass 4 and so leave out the last caption, the data
    // height.
    auto column = [&](QGridLayout* g, int col, const QString& title, int countItem, int firstGeo,
                      int geoCount) {
        g->addWidget(new QLabel(title), 0, col * 2, 1, 2);
        g->addWidget(new QLabel(col % 2 ? analogCap : wordsCap), 1, col * 2);
        g->addWidget(setupFields_[size_t(countItem)], 1, col * 2 + 1);
        for (int k = 0; k < geoCount; ++k) {
            g->addWidget(new QLabel(geometry.at(k)), 2 + k, col * 2);
            g->addWidget(setupFields_[size_t(firstGeo + k)], 2 + k, col * 2 + 1);
        }
    };
    column(gOut, 0, QStringLiteral("Цифровые"), psMaxWordsCheckBoxOUT, psDigitalOutRow, 4);
    column(gOut, 1, QStringLiteral("Аналог"), psMaxWordsAnalogOUT, psAnalogOUTRow, 5);
    column(gIn, 0, QStringLiteral("Цифровые"), psMaxWordsLights, psDigitalINRow, 4);
    column(gIn, 1, QStringLiteral("Аналог"), psMaxWordsAnalogIN, psAnalogINRow, 5);
    v->addWidget(out);
    v->addWidget(in);
    v->addWidget(new QLabel(QStringLiteral("Если данные были изменены, то переоткройте форму!"), page));
    bbUpdateForm = new QPushButton(QStringLiteral("Сохранить"), page);
    bbUpdateForm->setObjectName(QStringLiteral("bbUpdateForm"));
    bbUpdateForm->setAutoDefault(false);
    connect(bbUpdateForm, &QPushButton::clicked, this, [this] { guarded([this] { bbUpdateFormClick(); }); });
    v->addWidget(bbUpdateForm);
    v->addStretch(1);
    return page;
}

// ---- building from the project file

QWidget* TDuvedaForm2o::addRuntimeTab(QTabWidget* pages, const QString& caption, int margin)
{
    auto* box = new QScrollArea;
    box->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setContentsMargins(margin, margin, margin, margin);
    box->setWidget(content);
    // The content widget keeps its own size instead of following the viewport, which is what makes
    // a crowded tab scroll. In return each builder must call adjustSize on its tabs once the items
    // are placed, since these have no layout to size them.
    box->setWidgetResizable(false);
    const int index = pages->addTab(box, caption);
    // A new tab stays hidden until a builder puts an item on it and calls showTab, so tabs without
    // items do not appear.
    pages->setTabVisible(index, false);
    return content;
}

void TDuvedaForm2o::showTab(QTabWidget* pages, int index)
{
    pages->setTabVisible(index, true);
}

// Runs once; the flag is set before the work, so a further call returns at once. SlotIndex and
// MyIniFile are read here and must have their final values before the call. The steps depend on
// each other: tabs before items, setup_ before the builders, items before the column widths
// measured from them.
void TDuvedaForm2o::MyCreate(QObject*)
{
    if (built_)
        return;
    built_ = true;
    for (int k = 0; k < kPanelTabs; ++k)
        outTabs_.push_back(addRuntimeTab(PageAnalogOutAll, QStringLiteral("А_Out_%1").arg(k + 1), 3));
    // The input tabs go ahead of the two designed tabs.
    for (int k = 0; k < kPanelTabs; ++k) {
        QWidget* c = addRuntimeTab(PageReadINAll, QStringLiteral("А_IN_%1").arg(k + 1), 3);
        // addRuntimeTab appends at the end, so the new tab is moved from the last position to k.
        // QTabWidget moves the page along with its tab.
        PageReadINAll->tabBar()->moveTab(PageReadINAll->count() - 1, k);
        inTabs_.push_back(c);
    }
    for (int k = 0; k < kPanelTabs; ++k) {
        QWidget* c = addRuntimeTab(PageReadINAll, QStringLiteral("Цифровые_%1").arg(k + 1), 3);
        // The digital tabs go directly behind the analog input tabs. If kPanelTabs were 4, analog
        // inputs would hold positions 0 to 3, digital ones 4 to 7, and the designed tabs would
        // start at 8. analogInTabIndex and digitalInTabIndex have to agree with this order.
        PageReadINAll->tabBar()->moveTab(PageReadINAll->count() - 1, kPanelTabs + k);
        lightTabs_.push_back(c);
    }
    for (int k = 0; k < kPanelTabs; ++k)
        cbTabs_.push_back(addRuntimeTab(PageControlCheckBoxs, QStringLiteral("Упр_%1").arg(k + 1), 1));

    FormStorage2->setIniFileName(SlotSettingsFile(SlotIndex));
    // The CAN settings and the CAN oscilloscope are offered for slot 0 only. Their positions are
    // looked up with indexOf because the moves above have shifted the designed tabs.
    const bool can = SlotIndex == 0;
    PageSetup->setTabVisible(PageSetup->indexOf(tsCAN), can);
    PageReadINAll->setTabVisible(PageReadINAll->indexOf(tsOscil), can);

    TIniFile ini(MyIniFile);
    setup_ = ReadPanelSetup(ini);
    // The values just read are written straight back, so the file holds what this build uses.
    // CheckUpdateSetupForm later compares the file with this same setup_.
    WritePanelSetup(ini, setup_);
    // The fields are already connected, so each value that differs from what the field holds also
    // runs rxCountOscilChChange during the build.
    for (int i = 0; i < kPanelSetupCount; ++i)
        setupFields_[size_t(i)]->setValue(setup_.v[size_t(i)]);
    MaxWordsLights = setup_[psMaxWordsLights];
    MaxWordsAnalogIN = setup_[psMaxWordsAnalogIN];
    MaxWordsAnalogOUT = setup_[psMaxWordsAnalogOUT];
    MaxWordsCheckBoxOUT = setup_[psMaxWordsCheckBoxOUT];

    buildLights(ini);
    buildAnalogIn(ini);
    buildAnalogOut(ini);
    // Finds the right edge of the widest row over the analog output tabs. QRect::right() is left +
    // width - 1, hence the + 1: a field at x = 10 and 60 wide gives right() = 69 and an edge of
    // 70, so the width asked for is 150. With no fields the edge is 0 and the lower bound decides.
    int rAO = 0;
    for (TRxSpinEdit* f : aoFields_)
        if (f)
            rAO = std::max(rAO, f->geometry().right() + 1);
    // Never narrower than the exchange tabs below the outputs need, or their buttons show cut.
    PanelAnalog->setFixedWidth(
        std::clamp(rAO + 80, std::max(120, PanelAnalog->minimumSizeHint().width()), 4000));

    outTabCaps_.assign(kPanelTabs, QString());
    for (int k = 1; k <= kPanelTabs; ++k) {
        const QString cap = ReadPanelCaption(ini, kCheckBoxOutSection, OutTabCaptionKey(k));
        // The default tab text is kept before a caption from the file can replace it. A caption of
        // "-" means that none is set, and the default stays. Keys count from 1, tab positions from
        // 0.
        outTabCaps_[size_t(k - 1)] = PageControlCheckBoxs->tabText(k - 1);
        if (cap != QLatin1String("-"))
            setOutTabCaption(k - 1, cap);
    }
    buildCheckBoxOut(ini);
    int rDO = 0;
    for (QCheckBox* b : cbOut_)
        if (b)
            rDO = std::max(rDO, b->geometry().right() + 1);
    // With the widest check box ending at 200 the panel becomes 230 wide; with no boxes, 0 + 30 is
    // raised to 120.
    PanelCheckBoxOut->setFixedWidth(std::clamp(rDO + 30, 120, 4000));
    // setFixedWidth sets minimum and maximum alike, so minimumWidth gives the width just chosen
    // even though no layout has run yet. It is remembered because fitColumns overwrites the fixed
    // widths and must be able to return to the designed ones.
    designedAnalogWidth_ = PanelAnalog->minimumWidth();
    designedOutWidth_ = PanelCheckBoxOut->minimumWidth();
    // Fitted against the room on the screen, not the current window width, because the window may
    // still grow to that room in the next step.
    const int need = fitColumns(ScreenRoomFor(this).width());
    // The window takes its final width before it is shown and placed.
    ResizeWithinScreen(this, QSize(std::max(width(), need), height()));
    setRS232(false);
    // Called directly because a hidden window gets its resize event only when it is shown, and a
    // resize to the same size brings none.
    applyDesignedWidths();
}

// Returns the width that the inputs and both output columns need together, or 0 until MyCreate has
// recorded the designed widths. It starts from the designed widths on each call, so a shrunken
// column can grow again. The result can exceed room when both columns are at their least width.
int TDuvedaForm2o::fitColumns(int room)
{
    // The outputs' columns are as wide as their items; where the window has
    // no room for both beside the inputs, they give up width (the output
    // check boxes first), each down to what its own controls need, and
    // their tabs scroll instead. (Counted by hand: the window's layout is
    // not active before its first showing.)
    if (designedAnalogWidth_ <= 0 || designedOutWidth_ <= 0)
        return 0;
    auto across = [](const QLayout* l) { return l->contentsMargins().left() + l->contentsMargins().right(); };
    int analog = designedAnalogWidth_, out = designedOutWidth_;
    const int inputs = across(layout()) + PanelLeftSmall->layout()->spacing() +
                       across(PanelLeftSmall->layout()) + PageReadINAll->minimumSizeHint().width();
    // Say the inputs need 500, analog is 400, out is 300 and room is 1000: the excess is 200. If
    // the check box column needs at least 150, it drops from 300 to 150, not to 100. The remaining
    // excess of 50 is then taken from analog, giving 350 if its controls allow it, and a total of
    // 1000.
    for (int* column : {&out, &analog}) {
        const int excess = inputs + analog + out - room;
        if (excess <= 0)
            break;
        QWidget* w = column == &out ? PanelCheckBoxOut : PanelAnalog;
        // The outer min keeps this step from widening a column: one designed at 130 whose controls
        // ask for 150 stays at 130.
        const int least = std::min(*column, std::max(120, w->layout()->minimumSize().width()));
        *column = std::max(least, *column - excess);
    }
    // A fixed width means equal minimum and maximum, so both are compared. An unchanged width is
    // not set again, as this runs on every resize of the window.
    if (PanelAnalog->minimumWidth() != analog || PanelAnalog->maximumWidth() != analog)
        PanelAnalog->setFixedWidth(analog);
    if (PanelCheckBoxOut->minimumWidth() != out || PanelCheckBoxOut->maximumWidth() != out)
        PanelCheckBoxOut->setFixedWidth(out);
    return inputs + analog + out;
}

void TDuvedaForm2o::applyDesignedWidths()
{
    // PanelLeftSmall 200 px and PanelGraph 220 px narrower than PanelLeftBig,
    // where the window leaves room for their contents.
    const int big = PanelLeftBig->width();
    // The gap is granted in full or not at all. With big = 900 and a wanted gap of 200, a panel
    // that needs 600 gets it, since 700 is enough; a panel that needs 750 gets 0 and the full
    // width.
    auto gap = [big](QWidget* w, int wanted) {
        return big - wanted >= w->minimumSizeHint().width() ? wanted : 0;
    };
    smallHolder_->layout()->setContentsMargins(0, 0, gap(PanelLeftSmall, 200), 0);
    graphHolder_->layout()->setContentsMargins(0, 0, gap(PanelGraph, 220), 0);
}

void TDuvedaForm2o::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // A wider window gives the outputs' columns back their designed widths.
    fitColumns(width());
    applyDesignedWidths();
}

// Makes 16 lamps for each configured word, so 2 words give 32 lamps in vectors of 33 entries.
// PlaceGroup needs the whole caption list at once, which is why the captions are collected in a
// loop of their own. They serve only the placement here: the labels start with default texts,
// counted from 0, so lamp 1 is Test0.
void TDuvedaForm2o::buildLights(const TIniFile& ini)
{
    const int count = 16 * setup_.lights();
    QStringList caps;
    for (int n = 1; n <= count; ++n)
        caps << ReadPanelCaption(ini, kLightCapSection, LightCaptionKey(n));
    const auto places = PlaceGroup(caps, setup_[psDigitalINBox], setup_[psDigitalINRow]);
    const int P = setup_[psDigitalINBetweenPx], H = setup_[psDigitalINHeight];
    lamps_.assign(size_t(count) + 1, nullptr);
    lampSpacers_.assign(size_t(count) + 1, nullptr);
    lampLabels_.assign(size_t(count) + 1, nullptr);
    lampCaps_.assign(size_t(count) + 1, QString());
    for (int n = 1; n <= count; ++n) {
        const ItemPlace& at = places[size_t(n - 1)];
        QWidget* tab = lightTabs_[size_t(at.tab)];
        showTab(PageReadINAll, digitalInTabIndex(at.tab));
        auto* l = new TApdStatusLight(tab);
        l->setObjectName(QStringLiteral("ApdStatusLight%1").arg(n));
        l->setGeometry(LampRect(at.row, at.column, P, H));
        l->setNotLitColor(rgb(kLampSilver));
        l->setLitColor(rgb(kLampRed));
        auto* spacer = new QLabel(QStringLiteral(" "), tab);
        spacer->setObjectName(QStringLiteral("LabelLightClear%1").arg(n));
        spacer->setGeometry(LampLabelRect(l->geometry(), P, H));
        setFontSize(spacer, HalfOf(H));
        // Lamp, spacer and name form a chain in which each rectangle is derived from the one
        // before. The spacer must have its font and shrink to its final size first, because the
        // name is placed from its geometry.
        spacer->adjustSize();
        auto* name = new QLabel(QStringLiteral("Test%1").arg(n - 1), tab);
        name->setObjectName(QStringLiteral("LabelLight%1").arg(n));
        // Plain text keeps a name with angle brackets from being taken for markup.
        name->setTextFormat(Qt::PlainText);
        name->setGeometry(LampLabelRect(spacer->geometry(), P, H));
        setFontSize(name, HalfOf(H));
        name->adjustSize();
        // The filter passes mouse events on this label to eventFilter, which tells the labels
        // apart by the object name set above.
        name->installEventFilter(this);
        lamps_[size_t(n)] = l;
        lampSpacers_[size_t(n)] = spacer;
        lampLabels_[size_t(n)] = name;
        lampCaps_[size_t(n)] = name->text();
    }
    for (QWidget* t : lightTabs_)
        t->adjustSize();
}

void TDuvedaForm2o::buildAnalogIn(const TIniFile& ini)
{
    const int count = setup_.analogIn();
    QStringList caps;
    for (int n = 1; n <= count; ++n)
        caps << ReadPanelCaption(ini, kAnalogInSection, AnalogInCaptionKey(n));
    const auto places = PlaceGroup(caps, setup_[psAnalogINBox], setup_[psAnalogINRow]);
    const int P = setup_[psAnalogINBetweenPx], H = setup_[psAnalogINHeight],
              V = setup_[psAnalogINHeightValue];
    aiLabels_.assign(size_t(count) + 1, nullptr);
    aiFields_.assign(size_t(count) + 1, nullptr);
    aiChecks_.assign(size_t(count) + 1, nullptr);
    aiCaps_.assign(size_t(count) + 1, QString());
    for (int n = 1; n <= count; ++n) {
        const ItemPlace& at = places[size_t(n - 1)];
        QWidget* tab = inTabs_[size_t(at.tab)];
        showTab(PageReadINAll, analogInTabIndex(at.tab));
        auto* label = new QLabel(QStringLiteral("Analog%1").arg(n), tab);
        label->setObjectName(QStringLiteral("LabelAnalogIN%1").arg(n));
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(AnalogInLabelRect(at.row, at.column, P, H, V));
        setFontSize(label, HalfOf(H));
        label->installEventFilter(this);
        auto* field = new TRxSpinEdit(-2147483647.0, 2147483647.0, 0, 0, tab);
        field->setObjectName(QStringLiteral("EditAnalogIN%1").arg(n));
        // Read-only stops typing, but setValue from code still works, so the field serves as a
        // display.
        field->setReadOnly(true);
        field->setGeometry(AnalogInFieldRect(label->geometry(), P, H, V));
        setFontSize(field, HalfOf(V), true);
        // The label shrinks to its text only after the field has been placed from its full
        // rectangle. Done earlier, the field's place would depend on the length of the text and
        // columns would no longer line up. buildAnalogOut keeps the same order.
        label->adjustSize();
        auto* check = new QCheckBox(tab);
        check->setGeometry(AnalogInCheckRect(field->geometry(), H));
        connect(check, &QCheckBox::clicked, this, [this] { guarded([this] { cbAnalogINClick(); }); });
        aiLabels_[size_t(n)] = label;
        aiFields_[size_t(n)] = field;
        aiChecks_[size_t(n)] = check;
        aiCaps_[size_t(n)] = label->text();
    }
    for (QWidget* t : inTabs_)
        t->adjustSize();
}

void TDuvedaForm2o::buildAnalogOut(const TIniFile& ini)
{
    const int count = setup_.analogOut();
    QStringList caps;
    for (int n = 1; n <= count; ++n)
        caps << ReadPanelCaption(ini, kAnalogOutSection, AnalogOutCaptionKey(n));
    const auto places = PlaceGroup(caps, setup_[psAnalogOUTBox], setup_[psAnalogOUTRow]);
    const int P = setup_[psAnalogOUTBetweenPx], H = setup_[psAnalogOUTHeight],
              V = setup_[psAnalogOUTHeightValue];
    aoLabels_.assign(size_t(count) + 1, nullptr);
    aoFields_.assign(size_t(count) + 1, nullptr);
    aoButtons_.assign(size_t(count) + 1, nullptr);
    aoCaps_.assign(size_t(count) + 1, QString());
    for (int n = 1; n <= count; ++n) {
        const ItemPlace& at = places[size_t(n - 1)];
        QWidget* tab = outTabs_[size_t(at.tab)];
        showTab(PageAnalogOutAll, analogOutTabIndex(at.tab));
        auto* label = new QLabel(QStringLiteral("AnalogOUT%1").arg(n), tab);
        label->setObjectName(QStringLiteral("LabelAnalogOUT%1").arg(n));
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(AnalogOutLabelRect(at.row, at.column, P, H, V));
        setFontSize(label, HalfOf(H));
        label->installEventFilter(this);
        // The limits are those of a signed 16-bit word.
        auto* field = new TRxSpinEdit(-32768, 32767, 0, 0, tab);
        field->setObjectName(QStringLiteral("EditAnalogOUT%1").arg(n));
        field->setGeometry(AnalogOutFieldRect(label->geometry(), P, V));
        setFontSize(field, HalfOf(V), true);
        label->adjustSize();
        // The field itself is passed along, so one handler serves all the outputs. valueChanged
        // also fires when code sets a value, not only on typing.
        connect(field, &QDoubleSpinBox::valueChanged, this,
                [this, field] { guarded([this, field] { bbOkAnalogOUTChange(field); }); });
        auto* ok = new QPushButton(QStringLiteral("Ok"), tab);
        ok->setObjectName(QStringLiteral("bbOkAnalogOUT%1").arg(n));
        ok->setAutoDefault(false);
        // A freshly built field has no edit to confirm, so Ok starts disabled.
        ok->setEnabled(false);
        ok->setGeometry(AnalogOutButtonRect(field->geometry(), V));
        connect(ok, &QPushButton::clicked, this,
                [this, ok] { guarded([this, ok] { bbOkAnalogOUTClick(ok); }); });
        aoLabels_[size_t(n)] = label;
        aoFields_[size_t(n)] = field;
        aoButtons_[size_t(n)] = ok;
        aoCaps_[size_t(n)] = label->text();
    }
    for (QWidget* t : outTabs_)
        t->adjustSize();
}

void TDuvedaForm2o::buildCheckBoxOut(const TIniFile& ini)
{
    const int count = 16 * setup_.checkBoxOut();
    QStringList caps;
    for (int n = 1; n <= count; ++n)
        caps << ReadPanelCaption(ini, kCheckBoxOutSection, CheckBoxCaptionKey(n));
    const auto places = PlaceGroup(caps, setup_[psDigitalOutBox], setup_[psDigitalOutRow]);
    const int P = setup_[psDigitalOutBetweenPx], H = setup_[psDigitalOutHeight];
    cbOut_.assign(size_t(count) + 1, nullptr);
    cbCaps_.assign(size_t(count) + 1, QString());
    for (int n = 1; n <= count; ++n) {
        const ItemPlace& at = places[size_t(n - 1)];
        QWidget* tab = cbTabs_[size_t(at.tab)];
        showTab(PageControlCheckBoxs, at.tab);
        auto* b = new QCheckBox(QStringLiteral("Check%1").arg(n), tab);
        b->setObjectName(QStringLiteral("cbOUT%1").arg(n));
        // The tooltip counts from 0 while names and vector positions count from 1: cbOUT1 shows 0
        // and cbOUT17 shows 16.
        b->setToolTip(QString::number(n - 1));
        b->setGeometry(CheckBoxOutRect(at.row, at.column, P, H));
        setFontSize(b, HalfOf(H));
        // toggled runs the handler for changes made by code as well as by the user; the check
        // boxes of the analog inputs use clicked and react to the user alone.
        connect(b, &QCheckBox::toggled, this, [this, b] { guarded([this, b] { cbCheckOUTClick(b); }); });
        cbOut_[size_t(n)] = b;
        cbCaps_[size_t(n)] = b->text();
    }
    for (QWidget* t : cbTabs_)
        t->adjustSize();
}

// Opens the INI file anew and compares it with setup_, the values this window was built from. As
// bbUpdateFormClick leaves setup_ alone, settings it saved can show up here as a change until the
// window is built again.
bool TDuvedaForm2o::CheckUpdateSetupForm() const
{
    const TIniFile ini(MyIniFile);
    return PanelSetupChanged(ini, setup_);
}

void TDuvedaForm2o::bbUpdateFormClick()
{
    PanelSetup s;
    for (int i = 0; i < kPanelSetupCount; ++i)
        s.v[size_t(i)] = int32_t(setupFields_[size_t(i)]->asInteger());
    LimitPanelCounts(s);
    // The first four values are copied back after LimitPanelCounts, so the editor shows the same
    // numbers that are about to be saved. If a limit changed one, its field emits valueChanged
    // here.
    for (int i = 0; i < 4; ++i)
        setupFields_[size_t(i)]->setValue(s.v[size_t(i)]);
    TIniFile ini(MyIniFile);
    WritePanelSetup(ini, s);
    dialogs().message(QStringLiteral("Данные сохранены. Для применения изменений переоткройте форму."));
}

// ---- lookups

TApdStatusLight* TDuvedaForm2o::lamp(int n) const
{
    return at(lamps_, n);
}
QLabel* TDuvedaForm2o::lampLabel(int n) const
{
    return at(lampLabels_, n);
}
QLabel* TDuvedaForm2o::analogInLabel(int n) const
{
    return at(aiLabels_, n);
}
TRxSpinEdit* TDuvedaForm2o::analogInField(int n) const
{
    return at(aiFields_, n);
}
QLabel* TDuvedaForm2o::analogOutLabel(int n) const
{
    return at(aoLabels_, n);
}
TRxSpinEdit* TDuvedaForm2o::analogOutField(int n) const
{
    return at(aoFields_, n);
}
QPushButton* TDuvedaForm2o::analogOutButton(int n) const
{
    return at(aoButtons_, n);
}
QCheckBox* TDuvedaForm2o::checkBoxOut(int n) const
{
    return at(cbOut_, n);
}

// ---- events

void TDuvedaForm2o::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. FormShow must not run again for those, only when the program itself shows the
    // window.
    if (e->spontaneous())
        return;
    guarded([this] { FormShow(); });
    activation_->shown();
}

// Accept, reject, Esc and the window's close button all end up here in a QDialog, so
// FormCloseQuery runs whichever way the window is closed. The result code is ignored and exec()
// reports Accepted; FormCloseQuery returns nothing that could stop the closing.
void TDuvedaForm2o::done(int)
{
    guarded([this] { FormCloseQuery(); });
    QDialog::done(QDialog::Accepted);
}

bool TDuvedaForm2o::eventFilter(QObject* o, QEvent* e)
{
    auto* label = qobject_cast<QLabel*>(o);
    // Applies to any label with this filter. Qt sends press, release, double click, release, so a
    // double click on a lamp label runs LabelLight1Click on the first release, then
    // EditLabelNameDblClick, then LabelLight1Click once more.
    if (label && e->type() == QEvent::MouseButtonDblClick) {
        guarded([this, label] { EditLabelNameDblClick(label); });
        return true;
    }
    // Single clicks count only for labels named LabelLight plus a number. Returning true ends the
    // event here, so the label itself does not see it; other events take the default path below.
    if (label && e->type() == QEvent::MouseButtonRelease &&
        ControlNumber(label->objectName(), QStringLiteral("LabelLight"))) {
        guarded([this, label] { LabelLight1Click(label); });
        return true;
    }
    return QDialog::eventFilter(o, e);
}
