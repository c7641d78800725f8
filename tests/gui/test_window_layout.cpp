// Every window of the program on a 1366x768 bench screen: the frame inside
// the available area, no visible control cut off by its parent or lying on
// a sibling, on every tab page. Also the plot axes' tick labels.
//
// Run on the offscreen platform the screen is made 1366x768 here. Run on a
// real X server (QT_QPA_PLATFORM=xcb, a window manager running) with
// WINDOW_SHOTS=<folder>, each window's screen is also saved there as a PNG.
#include "fakes/link_fixture.h"
#include "fakes/scripted_dialogs.h"
#include "mainwindow/date_trans.h"
#include "mainwindow/update47.h"
#include "platform/ini_file.h"
#include "platform/widgets/app_title.h"
#include "platform/widgets/plot.h"
#include "service/windows/vararozav_board_tests.h"
#include "service/windows/vararozav_controller_fpga_test_io.h"
#include "service/windows/vararozav_controller_memory_test.h"
#include "service/windows/vararozav_error_buffer.h"
#include "service/windows/vararozav_form.h"
#include "service/windows/vararozav_kvo_bus.h"
#include "service/windows/vararozav_project.h"
#include "service/windows/vararozav_ss.h"
#include "service/windows/vararozav_test_hwp.h"
#include "service/windows/vararozav_tk.h"
#include "service/windows/vararozav_zimra.h"
#include "stands/ain/duveda_form3.h"
#include "stands/ain/telega_ain_form.h"
#include "stands/ain/test_ain_form.h"
#include "stands/ain/test_form_all.h"
#include "stands/aps/test_form_aps.h"
#include "stands/modbus/modbus_launchers.h"
#include "stands/modbus/test_klimat_form.h"
#include "stands/modbus/velmor_form.h"
#include "stands/panel/duveda_form2o.h"
#include "stands/panel/panel_layout.h"
#include "stands/stand_launchers.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

// Each window case is opened on a fresh Bench, shown, and walked from the top widget down by
// checkTree, which appends one readable sentence per layout fault to a shared list; the test
// passes when that list is empty. The walk measures real geometry, so a window has to be shown and
// its events processed first. Further tests reuse Bench to launch modal windows twice and to
// measure number fields, while the plot tests need only the running application. main has to fix
// the screen size before QApplication exists, because the layout cases stop at once on a screen of
// another size.
const QSize kScreen(1366, 768);

// Names a widget in a fault message by class and object name. A button without an object name
// shows its caption instead, so an unnamed one reads QPushButton "OK"; anything else unnamed is
// left with its class alone.
QString describe(const QWidget* w)
{
    QString name = w->objectName();
    auto* b = qobject_cast<const QAbstractButton*>(w);
    if (name.isEmpty() && b)
        name = '"' + b->text() + '"';
    return QLatin1String(w->metaObject()->className()) + (name.isEmpty() ? QString() : ' ' + name);
}

QString rectText(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Controls that lay out their own insides; those are not the window's layout.
bool isLeafControl(const QWidget* w)
{
    // QScrollArea is itself a QAbstractScrollArea, so without this early answer the last test
    // below would take it for a leaf and its content would never be checked.
    if (qobject_cast<const QScrollArea*>(w))
        return false;
    return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QTabBar*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QProgressBar*>(w) || qobject_cast<const QLCDNumber*>(w) ||
           qobject_cast<const QAbstractScrollArea*>(w);
}

// What a control paints in its parent's coordinates: a label only its text
// (a wide label holds its row's place with blank room), anything else all of it.
QRect painted(const QWidget* w)
{
    // Labels without text, or with a picture, count with their whole geometry, like other widgets.
    auto* label = qobject_cast<const QLabel*>(w);
    if (!label || label->text().isEmpty() || !label->pixmap().isNull())
        return w->geometry();
    const QRect inside = label->contentsRect();
    // The text has to be measured with the label's own alignment and wrapping, or the rectangle
    // would lie where the text is not drawn.
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect text = label->fontMetrics().boundingRect(inside, flags, label->text());
    // The measured text can be larger than the label, which clips it, so only the visible part
    // counts here; textRoom reports the clipping. Moving by pos() gives parent coordinates. A
    // label at x 10, 200 px wide, with 50 px of left-aligned text thus covers about 50 px, and a
    // button at x 100 does not overlap it.
    return text.intersected(inside).translated(w->pos());
}

// The width the control's text needs, 0 for controls without one line of text.
int textRoom(const QWidget* w)
{
    // The '&' that marks a shortcut letter is not drawn, so "&Open" is measured as "Open", with 4
    // px added. Captions of several lines give 0, which no width can fall below, so they are not
    // checked.
    if (auto* b = qobject_cast<const QPushButton*>(w))
        return b->text().isEmpty() || b->text().contains('\n')
                   ? 0
                   : b->fontMetrics().horizontalAdvance(QString(b->text()).remove('&')) + 4;
    // The size hint is used because it includes the check mark or radio circle beside the text.
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w))
        return w->sizeHint().width();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->wordWrap() || l->text().isEmpty() ? 0 : l->sizeHint().width();
    return 0;
}

// Children that are windows of their own are skipped, since their position has nothing to do with
// this parent's area. isVisible() is true only when all the ancestors are shown too, so before the
// window is shown this list is empty and checkTree would find nothing.
QList<QWidget*> visibleChildren(const QWidget* parent)
{
    QList<QWidget*> out;
    for (QObject* o : parent->children())
        if (auto* c = qobject_cast<QWidget*>(o); c && !c->isWindow() && c->isVisible())
            out.push_back(c);
    return out;
}

// The window being checked, for the names of its screenshots.
QString shotName;

void saveShot(const QString& name, int settleMs = 400)
{
    const QString folder = qEnvironmentVariable("WINDOW_SHOTS");
    // Ordinary runs leave here, before the wait, so the screenshots cost them no time.
    if (folder.isEmpty())
        return;
    QTest::qWait(settleMs); // the window manager frames and the window paints
    QDir().mkpath(folder);
    // Window 0 stands for the whole screen, so the picture includes the window's frame and its
    // place on the screen.
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + '/' + name + ".png");
}

// Declared ahead because checkTabs and checkTree call each other: a tab page can hold further tab
// widgets.
void checkTree(QWidget* parent, QStringList& faults);

// Every visible page of the tab widget, each shown in turn; its handlers do not run.
void checkTabs(QTabWidget* tabs, QStringList& faults)
{
    // Kept so that the window is left on the page it opened with.
    const int current = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabVisible(i))
            continue;
        {
            // Only the tab widget's own signals are held back. Its inner tab bar and page stack
            // still signal each other, so the page does change. The block ends before the events
            // are processed, so other signals flow as usual.
            const QSignalBlocker block(tabs);
            tabs->setCurrentIndex(i);
        }
        // A page that was never in front gets its layout only now; its geometry read before this
        // could be stale.
        QCoreApplication::processEvents();
        // The page in front at the start is already on the window's own picture. On a long row of
        // tabs only the first 12 and the last 2 are saved: with 20 tabs that is 0 to 11, 18 and
        // 19. The pages left out of the pictures are still checked below.
        if (i != current && (i < 12 || i >= tabs->count() - 2))
            saveShot(shotName + '-' + tabs->objectName() + QString::number(i), 100);
        if (QWidget* page = tabs->widget(i))
            checkTree(page, faults);
    }
    const QSignalBlocker block(tabs);
    tabs->setCurrentIndex(current);
}

// Checks the direct children of one widget against its rectangle and against each other, then goes
// down into each child. Leaf controls end the walk, while tab widgets and scroll areas have their
// own branches, because their inner helper widgets would otherwise be judged as part of the
// window's layout. Faults are only appended, so one run reports them all.
void checkTree(QWidget* parent, QStringList& faults)
{
    if (isLeafControl(parent))
        return;
    if (auto* tabs = qobject_cast<QTabWidget*>(parent)) {
        checkTabs(tabs, faults);
        return;
    }
    if (auto* area = qobject_cast<QScrollArea*>(parent)) {
        // A scroll area is the small screen's way out: on the bench screen
        // its content shows whole, and one scroll area never scrolls inside
        // another. A tab that is a scroll box of its own (the items a
        // project places on a panel's tab) scrolls by design.
        for (QWidget* p = area->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
            if (qobject_cast<QScrollArea*>(p))
                faults << describe(area) + " scrolls inside " + describe(p);
        QWidget* content = area->widget();
        if (content && content->isVisible()) {
            // True when the scroll area is itself a tab page: Qt puts pages in a stacked widget
            // inside the tab widget. The first cast also guards the second, as it yields null for
            // a missing or different parent.
            const bool tabOfItems = qobject_cast<QStackedWidget*>(area->parentWidget()) &&
                                    qobject_cast<QTabWidget*>(area->parentWidget()->parentWidget());
            // The content's geometry is in viewport coordinates. Content of 800x700 at (0,0) in an
            // 800x600 viewport is a fault, because its lower 100 px are reached only by scrolling.
            if (!tabOfItems && !area->viewport()->rect().contains(content->geometry()))
                faults << describe(content) + ' ' + rectText(content->geometry()) +
                              " cut off by the viewport " + rectText(area->viewport()->rect()) + " of " +
                              describe(area);
            // The content is walked even when it may scroll or was just reported, so faults
            // between its controls are not hidden.
            checkTree(content, faults);
        }
        return;
    }
    const QList<QWidget*> children = visibleChildren(parent);
    for (QWidget* c : children) {
        // Tested with the painted area, so a label whose blank room runs past the parent's edge is
        // accepted as long as its text stays inside.
        if (!parent->rect().contains(painted(c)))
            faults << describe(c) + ' ' + rectText(painted(c)) + " cut off by " + describe(parent) + ' ' +
                          rectText(parent->rect());
    }
    // A button or a one-line text given less room than its text needs shows it cut.
    for (QWidget* c : children)
        if (const int need = textRoom(c); c->width() < need)
            faults << describe(c) + QStringLiteral(" squeezed to %1 of %2 px").arg(c->width()).arg(need);
    // j starts after i, so each pair is compared once. Controls that merely touch are fine: one at
    // x 0 with width 100 covers pixels 0 to 99 and does not intersect a neighbour that starts at
    // 100.
    for (int i = 0; i < children.size(); ++i)
        for (int j = i + 1; j < children.size(); ++j)
            if (painted(children[i]).intersects(painted(children[j])))
                faults << describe(children[i]) + ' ' + rectText(painted(children[i])) + " overlaps " +
                              describe(children[j]) + ' ' + rectText(painted(children[j])) + " in " +
                              describe(parent);
    for (QWidget* c : children)
        checkTree(c, faults);
}

// An empty list means no fault was found. The window must already be shown, because the frame's
// size and the children's visibility are read as they are now. The frame test includes the title
// bar, and the available area leaves out room reserved by the desktop, such as a task bar.
QStringList layoutFaults(QWidget* window)
{
    QStringList faults;
    const QRect avail = window->screen()->availableGeometry();
    if (!avail.contains(window->frameGeometry()))
        faults << "frame " + rectText(window->frameGeometry()) + " outside the available area " +
                      rectText(avail);
    checkTree(window, faults);
    return faults;
}

// Everything the windows need: a folder of their own, a link, scripted dialogs.
struct Bench {
    QTemporaryDir dir;
    LinkFixture link;
    ScriptedDialogs dialogs;
    // Windows built by make(). They are kept apart from main and service so that the destructor
    // can set the order in which they go.
    std::vector<std::unique_ptr<QWidget>> owned;
    std::unique_ptr<TDateTrans> main;
    std::unique_ptr<TVArarozav_form> service;

    Bench()
    {
        // The trailing slash matters, as file names are appended to this folder directly.
        AppDir = dir.path() + '/';
        QDir().mkpath(AppDir + "projects_ini");
    }
    // The windows go first, with the main window last among them, while AppDir is still set. The
    // link, the dialogs and the folder are members, so they are destroyed only after this body and
    // outlive every window held here.
    ~Bench()
    {
        service.reset();
        owned.clear();
        main.reset();
        AppDir.clear();
    }
    QString appDir() const { return dir.path() + '/'; }

    // Bench keeps ownership; the returned pointer is valid until the Bench is destroyed and must
    // not be deleted by the caller.
    template <class W, class... A> W* make(A&&... args)
    {
        auto w = std::make_unique<W>(std::forward<A>(args)...);
        W* raw = w.get();
        owned.push_back(std::move(w));
        return raw;
    }
    // The main window, its placement stored as given ("Left,Top,Width,Height").
    TDateTrans* mainWindow(bool full, const QString& placement = {})
    {
        // The mode and the placement are written before the window is constructed on the same
        // folder.
        TIniFile(appDir() + "2812.ini")
            .writeString(QStringLiteral("MainForm"), QStringLiteral("cbXilinxTMS3_Checked"),
                         full ? QStringLiteral("True") : QStringLiteral("False"));
        const QStringList keys = {"Left", "Top", "Width", "Height"};
        // "200,60,1000,600" stores Left=200, Top=60, Width=1000 and Height=600. With the default
        // placement there are no parts, so no key is written.
        const QStringList values = placement.split(',', Qt::SkipEmptyParts);
        TIniFile stored(appDir() + "tarvolin.ini");
        for (int i = 0; i < values.size() && i < keys.size(); ++i)
            stored.writeString(QStringLiteral("MainForm2"), keys[i], values[i]);
        main = std::make_unique<TDateTrans>(appDir(), QString());
        return main.get();
    }
    TVArarozav_form* serviceWindow()
    {
        // Built on first request, so the cases that don't need the service window don't pay for
        // it. Later calls return the same window, which serviceChild relies on to search one set
        // of child forms.
        if (!service)
            service = std::make_unique<TVArarozav_form>(appDir());
        return service.get();
    }
    template <class W> W* serviceChild(const QString& name = {})
    {
        // Without a name the first form of the type is taken; a name is needed where several forms
        // share a class, as with the two Zimra forms. The service window keeps ownership of the
        // result, and null means that no such form was found.
        for (W* w : serviceWindow()->findChildren<W*>())
            if (name.isEmpty() || w->objectName() == name)
                return w;
        return nullptr;
    }
    // A panel built from the project text (an empty one gets every default).
    TDuvedaForm2o* panel(const QString& project)
    {
        QFile f(appDir() + "projects_ini/p.ini");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(project.toLatin1());
        // Closed before the panel is created, so that the whole project text is in the file by
        // then.
        f.close();
        auto* w = make<TDuvedaForm2o>();
        // Both paths have to be set before MyCreate is called.
        w->MyIniFile = f.fileName();
        w->MyValueIniFile = SlotValuesFile(AppDir, QStringLiteral("p.ini"));
        w->MyCreate(nullptr);
        return w;
    }
    // Every group at its largest.
    TDuvedaForm2o* fullPanel()
    {
        return panel(
            QStringLiteral("[SETUP]\r\nMaxWordsLights=%1\r\nMaxWordsAnalogIN=%2\r\nMaxWordsAnalogOUT=%3\r\n"
                           "MaxWordsCheckBoxOUT=%4\r\n")
                .arg(kMaxLightWords)
                .arg(kMaxAnalogInWords)
                .arg(kMaxAnalogOutWords)
                .arg(kMaxCheckBoxOutWords));
    }
};

// open builds the window without showing it and leaves ownership with the Bench. The name becomes
// part of the test's name and of the screenshot files, so it must be unique and use only
// characters that Google Test accepts, meaning letters, digits and underscores.
struct WindowCase {
    const char* name;
    std::function<QWidget*(Bench&)> open;
};

// Some rows open the same window in another state. MainFullStoredLarger, for one, restores
// 1920x1050 on a 1366x768 screen, so it passes only if the window ends up smaller than its stored
// size.
const WindowCase kWindows[] = {
    {"MainLimited", [](Bench& b) -> QWidget* { return b.mainWindow(false); }},
    {"MainFull", [](Bench& b) -> QWidget* { return b.mainWindow(true); }},
    // Placements stored in Limited mode (fewer controls, a narrower window
    // further right) and on a larger screen, restored in Full mode.
    {"MainFullStoredLimited", [](Bench& b) -> QWidget* { return b.mainWindow(true, "200,60,1000,600"); }},
    {"MainFullStoredLarger", [](Bench& b) -> QWidget* { return b.mainWindow(true, "0,0,1920,1050"); }},
    {"TestAin", [](Bench& b) -> QWidget* { return b.make<TTestAinForm>(); }},
    {"TestFormAll", [](Bench& b) -> QWidget* { return b.make<TTestFormAll>(); }},
    {"DuvedaForm3", [](Bench& b) -> QWidget* { return b.make<TDuvedaForm3>(); }},
    {"TelegaAin", [](Bench& b) -> QWidget* { return b.make<TTelegaAINForm>(); }},
    {"TestFormAps", [](Bench& b) -> QWidget* { return b.make<TTestFormAPS>(); }},
    {"Velmor", [](Bench& b) -> QWidget* { return b.make<TVelmorForm>(); }},
    {"TestKlimat", [](Bench& b) -> QWidget* { return b.make<TTestKlimatForm>(); }},
    {"Panel", [](Bench& b) -> QWidget* { return b.panel(QString()); }},
    {"PanelFull", [](Bench& b) -> QWidget* { return b.fullPanel(); }},
    {"Update", [](Bench& b) -> QWidget* { return b.make<TFormUpdate47>(b.appDir()); }},
    {"Service", [](Bench& b) -> QWidget* { return b.serviceWindow(); }},
    {"Zimra0",
     [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_ZimraForm>("VArarozav_ZimraForm0"); }},
    {"Zimra1",
     [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_ZimraForm>("VArarozav_ZimraForm1"); }},
    {"Ss", [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_SsForm>(); }},
    {"ErrorBuffer", [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_ErrorBufferForm>(); }},
    {"Project", [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_ProjectForm>(); }},
    {"KvoFpgaSerialBus",
     [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_KvoFpgaSerialBusForm>(); }},
    {"KvoSp6CpldSerialBus",
     [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_KvoSp6CpldSerialBusForm>(); }},
    {"KvoFpgaParallelBus",
     [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_KvoFpgaParallelBusForm>(); }},
    {"ControllerMemoryTest",
     [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_ControllerMemoryTestForm>(); }},
    {"Tk0", [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_TkForm>(); }},
    {"TkTest", [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_TkTestForm>(); }},
    {"OutTest", [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_OutTestForm>(); }},
    {"InTest", [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_InTestForm>(); }},
    {"AdcTest", [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_AdcTestForm>(); }},
    {"HwpTest", [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_HwpTestForm>(); }},
    {"HwpTestVinCheck",
     [](Bench& b) -> QWidget* {
         // One voltage on all inputs shows the expected voltage and test 1 as well.
         auto* w = b.serviceChild<TVArarozav_HwpTestForm>();
         w->AnalogSorce_is_equal->click();
         return w;
     }},
    {"Io96", [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_ControllerFpgaTestIOForm>(); }},
};

struct WindowLayout : ::testing::TestWithParam<WindowCase> {
};

TEST_P(WindowLayout, FitsTheScreenWithNothingCutOffOrOverlapping)
{
    // Checked first because every later result depends on the screen size; this also stops a run
    // on a real display of another size.
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), kScreen);
    // A new Bench for each window gives it a new folder, so no stored setting passes from one case
    // to the next.
    Bench bench;
    QWidget* w = GetParam().open(bench);
    ASSERT_NE(w, nullptr);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 5000));
    QCoreApplication::processEvents();
    // Has to be set before layoutFaults runs, since checkTabs builds the names of the tab pictures
    // from it.
    shotName = QLatin1String(GetParam().name);
    saveShot(shotName);
    const QStringList faults = layoutFaults(w);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    w->hide();
}

INSTANTIATE_TEST_SUITE_P(AllWindows, WindowLayout, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

// A launcher clicked while its window is already up (possible from code)
// only brings the window forward: no second modal showing, and the window
// outlives the click.
TEST(WindowLaunchers, ALauncherOfAWindowAlreadyUpOnlyBringsItForward)
{
    // window is a function, not a pointer, because the table is filled before any of the windows
    // exist; the global is read only once the launch has begun.
    struct Case {
        const char* name;
        std::function<void(Bench&)> launch;
        std::function<QWidget*()> window;
    };
    const Case cases[] = {
        {"VArarozav", [](Bench& b) { b.main->VArarozav_btn->click(); }, [] { return VArarozav_form; }},
        {"TestAin", [](Bench& b) { LaunchTestAin(b.main.get()); }, [] { return TestAinForm; }},
        {"Velmor", [](Bench&) { LaunchVelmorForm(); }, [] { return VelmorForm; }},
        {"Update", [](Bench& b) { b.main->Button1->click(); }, [] { return FormUpdate47; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bench.mainWindow(true);
        TestAinForm = bench.make<TTestAinForm>();
        VelmorForm = bench.make<TVelmorForm>();
        bench.make<TFormUpdate47>(bench.appDir());
        bench.main->show();
        bool relaunched = false;
        QPointer<QWidget> shown;
        // Nothing runs an event loop between here and the launch below, so this fires inside the
        // modal loop of the first launch, while that call is still waiting. The second launch is
        // therefore made with the window really up.
        QTimer::singleShot(0, [&] {
            shown = c.window();
            ASSERT_TRUE(shown && shown->isVisible());
            ASSERT_EQ(QApplication::activeModalWidget(), shown.data());
            c.launch(bench); // must return at once
            relaunched = true;
            // A second modal showing would put another widget here, or would not have returned
            // from the launch at all.
            EXPECT_EQ(QApplication::activeModalWidget(), shown.data());
            // shown is a QPointer, which turns null if the window is deleted, so this also proves
            // that the second click did not destroy it.
            EXPECT_TRUE(shown && shown->isVisible());
            // Closing ends the modal loop and lets the outer launch return.
            shown->close();
        });
        c.launch(bench);
        // Still false if the launch returned without ever running the timer, that is, without
        // showing the window modally.
        EXPECT_TRUE(relaunched);
        QCoreApplication::processEvents();
        // These globals point at windows that this Bench destroys at the end of the round, so they
        // are cleared first and no later round sees a dangling pointer.
        TestAinForm = nullptr;
        VelmorForm = nullptr;
    }
}

// A field that cuts a number shows another number: "$00000100" as "0000100".
TEST(WindowFields, NumberFieldsShowTheirLongestValuesWhole)
{
    struct Case {
        const char* window;
        std::function<QWidget*(Bench&)> open;
        QStringList fields; // every line edit of the window when empty
        QStringList texts;
    };
    const Case cases[] = {
        {"memory test",
         [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_ControllerMemoryTestForm>(); },
         {},
         {"$00000100", "$FFFFFFFF", "$DDDDDDDD", "-2147483648"}},
        {"insulation board settings",
         [](Bench& b) -> QWidget* { return b.serviceChild<TVArarozav_ZimraForm>("VArarozav_ZimraForm0"); },
         {"R1_Om", "R2_Om", "U_additional_V", "Rele_OnOff_time_ms", "Rele_Pause_time_ms",
          "Measure_timeout_ms", "Value_0_volt_min", "Value_0_volt_max", "U_calibrate_mV",
          "Value_on_U_calibrate"},
         {"4294967295", "-2147483648"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        Bench bench;
        QWidget* w = c.open(bench);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 5000));
        // However small the window is made.
        w->resize(1, 1);
        QCoreApplication::processEvents();
        QList<QLineEdit*> fields;
        // With no names given, the line edits inside spin boxes are left out, as they belong to
        // the spin box.
        for (QLineEdit* e : w->findChildren<QLineEdit*>())
            if (c.fields.isEmpty() ? !qobject_cast<QAbstractSpinBox*>(e->parentWidget())
                                   : c.fields.contains(e->objectName()))
                fields << e;
        // Without this an empty list would skip the loop below and pass with nothing measured.
        ASSERT_EQ(fields.isEmpty(), false);
        if (!c.fields.isEmpty()) {
            // A field that was renamed or removed would otherwise drop out of the check unnoticed.
            EXPECT_EQ(fields.size(), c.fields.size());
        }
        for (QLineEdit* e : fields) {
            // The field's own tab pages in front, so the field has its laid-out size.
            for (QWidget* p = e; p && !p->isWindow(); p = p->parentWidget())
                if (auto* tabs = qobject_cast<QTabWidget*>(
                        p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr);
                    tabs && tabs->indexOf(p) >= 0) {
                    // A page's parent is the tab widget's inner stack and its grandparent the tab
                    // widget, which is what the casts above look for. The climb goes on to the
                    // window, so with nested tabs each level is brought to the front.
                    const QSignalBlocker block(tabs);
                    tabs->setCurrentWidget(p);
                }
            QCoreApplication::processEvents();
            for (const QString& text : c.texts) {
                // Keeps the field's change handlers from acting on the test values.
                const QSignalBlocker quiet(e);
                e->setText(text);
                QStyleOptionFrame opt;
                opt.initFrom(e);
                // initFrom does not fill in the frame width. Left at its default, the style would
                // not take the frame off and the room would come out too wide.
                opt.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e);
                const QRect room =
                    e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e) - e->textMargins();
                // The text itself is measured, not what the field shows, and 4 px are added: a
                // number 70 px wide needs at least 74 px of room.
                EXPECT_LE(e->fontMetrics().horizontalAdvance(text) + 2 * 2, room.width())
                    << e->objectName().toStdString() << ' ' << text.toStdString();
            }
        }
    }
}

// Tick labels: evenly spaced round values, zero as a plain "0".
TEST(PlotAxes, TicksAreRoundAndEvenAndZeroHasNoSign)
{
    // Ticks are multiples of the step, not counted from lo. From 1 to 12 with at most 11 ticks,
    // steps of 1 would need 12, so steps of 2 are expected, starting at 2. Labels of one axis
    // share their number of decimals, except zero, and a range of no width gives no ticks.
    struct Case {
        double lo, hi;
        int maxTicks;
        QStringList labels;
        bool wholeNumbers = false;
    } cases[] = {
        {-0.1, 0.1, 7, {"-0.10", "-0.05", "0", "0.05", "0.10"}},
        {0, 13.2, 11, {"0", "2", "4", "6", "8", "10", "12"}},
        {1, 12, 11, {"2", "4", "6", "8", "10", "12"}},
        {-1150, -850, 7, {"-1150", "-1100", "-1050", "-1000", "-950", "-900", "-850"}},
        {-3, 3, 7, {"-3", "-2", "-1", "0", "1", "2", "3"}},
        {99990, 100010.5, 5, {"99990", "100000", "100010"}},
        {5, 5, 7, {}},
        // A count never shows a fraction: steps of one where a half would fit.
        {1, 2.1, 7, {"1.0", "1.2", "1.4", "1.6", "1.8", "2.0"}},
        {1, 2.1, 11, {"1", "2"}, true},
        {0, 13.2, 11, {"0", "2", "4", "6", "8", "10", "12"}, true},
    };
    for (const Case& c : cases) {
        QStringList labels;
        for (const PlotTick& t : PlotTicks(c.lo, c.hi, c.maxTicks, c.wholeNumbers))
            labels << t.label;
        EXPECT_EQ(labels, c.labels) << c.lo << ".." << c.hi;
    }
}

TEST(PlotAxes, APlotOfZerosLabelsItsAxesWithoutMinusZero)
{
    TiPlot plot;
    plot.addChannel();
    plot.addXAxis();
    for (int x = 1; x <= 12; ++x)
        plot.addXY(0, x, 0);
    // Brings the chart up to date with the added points before its axes are read.
    plot.updateNow();
    for (QAbstractAxis* a : plot.chart()->axes()) {
        auto* axis = qobject_cast<QCategoryAxis*>(a);
        ASSERT_NE(axis, nullptr);
        const QStringList labels = axis->categoriesLabels();
        // With fewer than two labels there would be no distance to compare.
        ASSERT_GE(labels.size(), 2);
        double step = 0;
        for (int i = 0; i < labels.size(); ++i) {
            // Rejects "-0" and "-0.00" but lets "-0.5" through, as its value is not zero.
            EXPECT_FALSE(labels[i].startsWith("-0") && labels[i].toDouble() == 0) << labels[i].toStdString();
            if (i > 0) {
                // Each category ends at its tick, so the difference of two end values is the step
                // between them. The first difference, at i = 1, is only stored; from i = 2 each is
                // compared with the one before it.
                const double d = axis->endValue(labels[i]) - axis->endValue(labels[i - 1]);
                if (i > 1) {
                    EXPECT_NEAR(d, step, 1e-9);
                }
                step = d;
            }
        }
    }
}

} // namespace

// The platform and its screen must be settled before QApplication is constructed, because that is
// when Qt loads the platform plugin. The folder is declared before the application, so it is
// removed only after the application is gone.
int main(int argc, char** argv)
{
    // The offscreen screen takes its size from a configuration file.
    QTemporaryDir config;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Any other platform, such as xcb, is left as it is and has to provide a screen of the
    // expected size itself.
    if (platform.isEmpty() || platform == "offscreen") {
        QFile f(config.path() + "/screen.json");
        if (f.open(QIODevice::WriteOnly))
            f.write(
                QStringLiteral("{\"screens\":[{\"name\":\"bench\",\"x\":0,\"y\":0,\"width\":%1,\"height\":%2,"
                               "\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}")
                    .arg(kScreen.width())
                    .arg(kScreen.height())
                    .toLatin1());
        // Closing writes the text out before Qt reads the file by name.
        f.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + f.fileName().toLocal8Bit());
    }
    QApplication app(argc, argv);
    // As the program names itself before its main window exists, so the
    // screenshots carry the captions the program shows.
    setApplicationTitle(QStringLiteral("Tarvo"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
