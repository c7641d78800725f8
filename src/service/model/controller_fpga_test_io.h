#pragma once
// The controller FPGA's 96-pin IO test: the controller drives the 74 signal
// lines between itself and a remote board one after another, samples them
// all, and leaves a result image of 165 samples of 5 words in its RAM. The
// decode turns that image into a diagnosis per line: shorts to ground or to
// supply, open lines, shorts between lines and four level tests.
//
// Analyse() is the decode of an image already read and needs no controller,
// so it can be checked against images built by hand.
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

constexpr int kIoLines = 74;
constexpr int kIoSamples = 165;
constexpr int kIoPlanes = 10;
constexpr int kIoImageWords = 825;
constexpr int kIoImageBytes = 1650;
constexpr int kIoLevelTests = 4; // tests 2, 3, 4 and 5
constexpr int kIoMaxMessages = 1001;
// Samples 0..8 are the power-up states, shown but not judged; the pairs of
// test 1 follow, then two samples per level test.
constexpr int kIoFirstPairSample = 9;
constexpr int kIoFirstLevelSample = 157;
// The result code of a test that could not reach the remote board.
constexpr uint32_t kIoNoBoardCode = 0xFFFF;

// The two samples of one line while line l was driven: what the controller
// saw ("kvo -> contr") and what the remote board saw ("kvo -> kvo").
struct T_Io_Pair {
    uint8_t kvo_to_contr = 0;
    uint8_t kvo_to_kvo = 0;
};

struct T_Io_Line {
    int number = 0;
    QString name;
    std::array<T_Io_Pair, kIoLines> pairs{};
    bool gnd = false;
    bool open_then_gnd = false;
    bool gnd_then_open = false;
    bool vcc = false;
    std::array<bool, kIoLines> short_to{}; // shorted to line m (only lower lines are marked)
    int short_count = 0;
    bool open = false;

    bool hardFault() const { return gnd || open_then_gnd || gnd_then_open || vcc; }
};

struct T_Io_Level {
    QString name;
    uint8_t a = 0;
    uint8_t b = 0;
    bool error1 = false; // test k.1
    bool error2 = false; // test k.2
};

class T_Controller_Fpga_Test_Io
{
  public:
    T_Controller_Fpga_Test_Io();
    T_Controller_Fpga_Test_Io(const T_Controller_Fpga_Test_Io&) = delete;
    T_Controller_Fpga_Test_Io& operator=(const T_Controller_Fpga_Test_Io&) = delete;

    // "Controller.Fpga.Test_io Synchronize": where the result image lies.
    bool Synchronize();
    // "Test run": the test's result code.
    bool Run(uint32_t& code);
    // Synchronize, read the image from controller RAM, analyse it.
    bool Decode();

    // The decode of an image of kIoImageBytes bytes as the memory read gave them.
    void Analyse(const uint8_t* read);

    // The line's name on the connector ("tk(3)", "p(12)", "clks").
    static QString LineName(int line);
    // Line `line` at sample `sample` of the image analysed last.
    uint8_t SampleBit(int line, int sample) const;

    uint32_t image_address = 0;
    // Words as the controller wrote them: of each two bytes read, the first is the high one.
    std::array<uint16_t, kIoImageWords> image_words{};
    // The read with the bytes of every word exchanged: the words low byte first.
    std::array<uint8_t, kIoImageBytes> image_bytes{};
    // Plane p, sample s: byte 10 * s + p of image_bytes.
    std::array<std::array<uint8_t, kIoSamples>, kIoPlanes> planes{};
    std::array<T_Io_Line, kIoLines> lines;
    std::array<std::array<T_Io_Level, kIoLines>, kIoLevelTests> tests;
    // The diagnosis, in the order found; the count is its size.
    QStringList messages;

  private:
    void clear();
    void fill(const uint8_t* read);
    void findHardFaults();
    void findShorts();
    void findOpens();
    void judgeLevels();
    void collectMessages();
    void addMessage(const QString& text);
};
