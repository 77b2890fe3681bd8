#pragma once
#include <QDialog>
#include <QLabel>

namespace kavlo {

// A link that shows its address, red while the mouse is over it and blue otherwise, and opens
// it through the desktop.
class THoverLink : public QLabel {
    Q_OBJECT
public:
    THoverLink(const QString& url, QWidget* parent = nullptr);
    bool Hovered() const { return hovered_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Paint();
    QString url_;
    bool hovered_ = false;
};

// The About window: program icon, name and version, the web site link and "&Ok".
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);
    THoverLink* Link() const { return link_; }
    // The libraries in use, with the versions loaded at run time and their licences.
    static QString ComponentsText();

private:
    THoverLink* link_ = nullptr;
};

} // namespace kavlo
