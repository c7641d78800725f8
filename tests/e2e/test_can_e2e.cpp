// The CAN access over the "virtualcan" bus, with a second client of the bus
// as the equipment.
#include "link/slcan.h"
#include "link/tools_can.h"

#include <QCanBus>
#include <QCanBusDevice>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{

std::unique_ptr<QCanBusDevice> connectedPeer(const QString& channel)
{
    std::unique_ptr<QCanBusDevice> dev(
        QCanBus::instance()->createDevice(QStringLiteral("virtualcan"), channel));
    if (!dev || !dev->connectDevice())
        return nullptr;
    QSignalSpy up(dev.get(), &QCanBusDevice::stateChanged);
    for (int i = 0; i < 50 && dev->state() != QCanBusDevice::ConnectedState; ++i)
        up.wait(100);
    if (dev->state() != QCanBusDevice::ConnectedState)
        return nullptr;
    return dev;
}

void send(QCanBusDevice* peer, uint32_t id, uint8_t d0)
{
    QCanBusFrame f(id, QByteArray(8, char(d0)));
    f.setExtendedFrameFormat(true);
    peer->writeFrame(f);
}

constexpr uint32_t kSyncId = 0x1FFFFFF0;

// The bus server learns a new client's channel a moment after it connects;
// until then frames for it are lost. A sync frame that the open adapter
// receives proves both ends are on the same channel; late duplicates are
// drained before the test goes on.
bool syncWith(QCanBusDevice* peer)
{
    SetCanFilter(0);
    bool seen = false;
    for (int i = 0; i < 50 && !seen; ++i) {
        send(peer, kSyncId, 0);
        const int k = ReadCanFrames(100);
        for (int j = 0; j < k; ++j)
            seen = seen || CanRxFrames[j].ID == kSyncId;
    }
    for (int i = 0; i < 20 && ReadCanFrames(100) > 0; ++i) {
    }
    return seen;
}

class CanE2e : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetCanState();
        SetSlCanPlugin(QStringLiteral("virtualcan"));
        LoadCanLib();
        ASSERT_TRUE(CanLibLoaded);
        peer = connectedPeer(QStringLiteral("can0"));
        ASSERT_TRUE(peer);
    }
    void TearDown() override
    {
        CloseCanPort();
        FreeCanLib();
        peer.reset();
        ResetCanState();
        SetSlCanPlugin(QStringLiteral("socketcan"));
    }

    // Reads until n frames were kept or a generous bound passes.
    int readFrames(int n)
    {
        int got = 0;
        for (int i = 0; i < 50 && got < n; ++i) {
            const int k = ReadCanFrames(100);
            for (int j = 0; j < k && got < kCanRxFrameCount; ++j)
                kept[got++] = CanRxFrames[j];
        }
        return got;
    }

    std::unique_ptr<QCanBusDevice> peer;
    TCanFrame kept[kCanRxFrameCount];
};

TEST_F(CanE2e, OpensSendsAndReceivesFiltered)
{
    // Adapter 1 is "can0", the peer's channel.
    OpenCanPort(3, 1);
    ASSERT_TRUE(CanPortOpen);
    EXPECT_EQ(SlCan_GetDeviceCount(), 2);
    ASSERT_TRUE(syncWith(peer.get()));
    peer->readAllFrames();

    for (int i = 0; i < kCanTxFrameCount; ++i)
        CanTxFrames[i] = TCanFrame{};
    CanTxFrames[0].ID = 0xEEEE12;
    CanTxFrames[1].ID = 0xEEEE11;
    for (int i = 0; i < 8; ++i)
        CanTxFrames[1].Data[i] = uint8_t(0xA0 + i);
    QString text;
    EXPECT_EQ(WriteCanFrames(2, text), 0);
    EXPECT_EQ(text, QStringLiteral("Status CAN = OK."));

    QList<QCanBusFrame> got;
    for (int i = 0; i < 50 && got.size() < 2; ++i) {
        if (peer->framesAvailable() == 0)
            QSignalSpy(peer.get(), &QCanBusDevice::framesReceived).wait(100);
        got += peer->readAllFrames();
    }
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[1].frameId(), 0xEEEE11u);
    EXPECT_TRUE(got[1].hasExtendedFrameFormat());
    EXPECT_EQ(got[1].payload(), QByteArray::fromHex("a0a1a2a3a4a5a6a7"));

    // An identifier past 29 bits cannot go out, and must not count as sent.
    CanTxFrames[0].ID = 0x20000000;
    EXPECT_EQ(WriteCanFrames(1, text), kCanWriteFailed);
    EXPECT_EQ(text, QStringLiteral("  Transmit error"));

    SetCanFilter(0xEEEE01);
    send(peer.get(), 0xEEEE00, 1);
    send(peer.get(), 0xEEEE01, 2);
    send(peer.get(), 0xEEEE02, 3);
    send(peer.get(), 0xEEEE03, 4);
    // The frames of the base and the next one arrive, in order, and nothing else.
    ASSERT_EQ(readFrames(2), 2);
    EXPECT_EQ(uint32_t(kept[0].ID), 0xEEEE01u);
    EXPECT_EQ(kept[0].Data[7], 2);
    EXPECT_EQ(uint32_t(kept[1].ID), 0xEEEE02u);
    EXPECT_EQ(ReadCanFrames(50), 0);

    CloseCanPort();
    EXPECT_FALSE(CanPortOpen);
    EXPECT_EQ(WriteCanFrames(1, text), kCanWriteFailed);
    EXPECT_EQ(text, QStringLiteral("  Transmit error"));
    EXPECT_EQ(ReadCanFrames(10), 0);
}

TEST_F(CanE2e, NumberAboveCountOpensLastAdapterAndReopenMoves)
{
    auto peer1 = connectedPeer(QStringLiteral("can1"));
    ASSERT_TRUE(peer1);
    OpenCanPort(0, 9);
    ASSERT_TRUE(CanPortOpen);
    EXPECT_TRUE(syncWith(peer1.get()));
    // A second open while one is open changes nothing.
    OpenCanPort(4, 1);
    EXPECT_TRUE(syncWith(peer1.get()));

    CloseCanPort();
    ASSERT_FALSE(CanPortOpen);
    OpenCanPort(4, 1);
    ASSERT_TRUE(CanPortOpen);
    EXPECT_TRUE(syncWith(peer.get()));
    send(peer.get(), 0x123, 7);
    ASSERT_EQ(readFrames(1), 1);
    EXPECT_EQ(uint32_t(kept[0].ID), 0x123u);
    EXPECT_EQ(kept[0].Data[0], 7);
}

} // namespace
