// What the log shows is what it holds, however the lines came and went.
#include "platform/widgets/log_memo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

TEST(LogMemo, ShownTextFollowsTheLines)
{
    LogMemo m;
    auto shown = [&] { return m.toPlainText().toStdString(); };
    auto held = [&] { return m.allLines().join('\n').toStdString(); };

    auto a = m.addLine("Read data...");
    EXPECT_EQ(shown(), held());
    auto b = m.addLine("Flash...");
    m.appendToLine(a, "Ok.");
    EXPECT_EQ(shown(), "Read data...Ok.\nFlash...");
    m.addLine("two\nlines");
    m.appendToLast(" more");
    m.appendToLine(b, "!!! Error !!!");
    EXPECT_EQ(shown(), held());
    EXPECT_EQ(m.lineCount(), 4);

    // A cleared log still takes the outcome of the request in progress.
    m.clearLines();
    EXPECT_EQ(shown(), "");
    m.appendToLine(b, " again");
    EXPECT_EQ(shown(), "Flash...!!! Error !!! again");
    m.addLine("");
    m.addLine("after an empty line");
    EXPECT_EQ(shown(), held());
    m.appendToLine(a, "\nbroken");
    EXPECT_EQ(shown(), held());
}

// Lines that come in a burst are drawn together, but the log never stays
// undrawn once the burst is over.
TEST(LogMemo, BurstIsDrawnWhenItEnds)
{
    LogMemo m;
    m.show();
    for (int i = 0; i < 50; ++i) {
        auto h = m.addLine(QStringLiteral("Read data..."));
        m.appendToLine(h, QStringLiteral("Ok."));
    }
    EXPECT_EQ(m.lineText(49), "Read data...Ok.");
    EXPECT_FALSE(m.updatesEnabled()) << "the burst is held back";
    // The bound only catches a log that never draws again: the repaint comes
    // one interval (50 ms) later, but a loaded machine may run timers late.
    QElapsedTimer t;
    t.start();
    while (!m.updatesEnabled() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(m.updatesEnabled()) << "still held after " << t.elapsed() << " ms";
}

// The line limit clears a log that grew past it, the outcome of the request
// in progress included; the clear on double click is the window's choice.
TEST(LogMemo, LimitAndDoubleClickClear)
{
    LogMemo m;
    QTest::mouseDClick(m.viewport(), Qt::LeftButton);
    m.setLineLimit(3);
    m.addLine("a");
    QTest::mouseDClick(m.viewport(), Qt::LeftButton);
    EXPECT_EQ(m.lineCount(), 1); // not asked for: a double click only selects
    m.addLine("b");
    const auto head = m.addLine("Read...");
    EXPECT_EQ(m.lineCount(), 3);
    m.addLine("c"); // the fourth line clears
    EXPECT_EQ(m.lineCount(), 0);
    m.appendToLine(head, "Ok.");
    EXPECT_EQ(m.allLines(), QStringList{"Read...Ok."});

    m.setClearOnDoubleClick(true);
    QTest::mouseDClick(m.viewport(), Qt::LeftButton);
    EXPECT_EQ(m.lineCount(), 0);
}
