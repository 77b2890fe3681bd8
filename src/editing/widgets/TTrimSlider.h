#pragma once
#include <QSlider>

namespace kavlo {

// The trim dialog's seek slider: the part between the start and end marks is drawn as a band
// over the groove, with a tick at each mark.
class TTrimSlider : public QSlider {
    Q_OBJECT
public:
    explicit TTrimSlider(QWidget* parent = nullptr);

    // Slider positions of the marks; a start after the end draws the start tick alone.
    void SetSelection(int start, int end);
    int SelectionStart() const { return selStart_; }
    int SelectionEnd() const { return selEnd_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int XOf(int value) const;

    int selStart_ = 0;
    int selEnd_ = 0;
};

} // namespace kavlo
