#pragma once
// The insulation, speed-sensor and error-buffer windows of one showing of the
// service main window: made with it, kept hidden, shown by its buttons on
// "Дополнительные окна" (not modal), freed with it.
#include <QObject>

#include <array>

class TVArarozav_form;
class TVArarozav_ErrorBufferForm;
class TVArarozav_SsForm;
class TVArarozav_ZimraForm;

class TVArarozav_ServiceBoards : public QObject
{
    Q_OBJECT
  public:
    explicit TVArarozav_ServiceBoards(TVArarozav_form* form);

    void Zimra_FormBtnClick(int index);
    void Ss0_FormBtnClick();
    void ErrorBuffer_FormBtnClick();

    std::array<TVArarozav_ZimraForm*, 2> ZimraForm{}; // planes 0 and 1
    TVArarozav_SsForm* SsForm = nullptr;
    TVArarozav_ErrorBufferForm* ErrorBufferForm = nullptr;

    // The set that belongs to a service main window, or nullptr.
    static TVArarozav_ServiceBoards* of(const TVArarozav_form* form);
};
