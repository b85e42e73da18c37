#pragma once
// Edits in the program's font: the plain edit and the time edit that keeps a
// date-time value and shows and reads its time of day as "hh:nn:ss".

#include <QLineEdit>

#include <functional>

class TBaseEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TBaseEdit(QWidget* owner = nullptr);
};

// 100 x 27, centred text. When left, a valid "hh:nn:ss" becomes the time of day of
// the value; anything else is replaced by the text of the previous value.
class TTimeEdit : public TBaseEdit {
    Q_OBJECT

public:
    explicit TTimeEdit(QWidget* owner = nullptr);

    double Time_value() const { return FTime_value; }
    // Stores the value and shows its time of day.
    void setTime_value(double value);
    // Reads the text as a leaving edit does; true when it was a valid time.
    bool AcceptText();

    double FTime_value = 0; // days since 1899-12-30
    std::function<void(QObject* Sender)> FOnTimeChange; // after a text was accepted

protected:
    void focusOutEvent(QFocusEvent* event) override;
};
