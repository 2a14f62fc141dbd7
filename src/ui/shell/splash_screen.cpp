/*
 * Builds the start-up window once, in the constructor: a bordered frame holds the product picture
 * beside a column of title, status, version and about lines, and the window is sized to its
 * contents and centred on the primary screen. Only the status label is kept as a member.
 * setStatusWord rewrites it as loading goes on, and statusText reads it back.
 */
#include "ui/shell/splash_screen.h"

#include "ui/shell/product_icon.h"
#include "ui/shell/version_text.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ostrivane::ui {

SplashScreen::SplashScreen(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Brumel Ostrivane"));
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    // Frameless: a drawn border keeps the window apart from what lies behind it.
    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Raised);
    frame->setLineWidth(1);
    // The outer layout has no margins, so the frame's drawn box lies on the window's own edge.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    auto *picture = new QLabel;
    picture->setPixmap(ProductPicture(96, devicePixelRatioF()));
    picture->setAlignment(Qt::AlignCenter);

    auto *title = new QLabel(QStringLiteral("Brumel Ostrivane"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.0);
    titleFont.setBold(true);
    title->setFont(titleFont);

    m_status = new QLabel(QStringLiteral("Loading Vantrule. . ."));
    m_status->setObjectName(QStringLiteral("splashStatus"));
    m_status->setTextFormat(Qt::PlainText);
    auto *version = new QLabel(VersionLine());
    version->setObjectName(QStringLiteral("splashVersion"));
    version->setTextFormat(Qt::PlainText);
    auto *about = new QLabel(QStringLiteral("See 'About' box for more information."));
    about->setTextFormat(Qt::PlainText);
    QFont small = about->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    about->setFont(small);

    auto *text = new QVBoxLayout;
    text->addWidget(title);
    text->addSpacing(6);
    text->addWidget(m_status);
    // The stretch sits between status and version, so any extra height pushes the version and
    // about lines to the bottom while the title and status stay at the top.
    text->addStretch(1);
    text->addWidget(version);
    text->addWidget(about);

    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(24, 20, 28, 20);
    row->setSpacing(24);
    row->addWidget(picture);
    row->addLayout(text, 1);

    // Room for the longer status words without the window growing while it is shown.
    m_status->setMinimumWidth(m_status->fontMetrics().horizontalAdvance(QStringLiteral("Loading Preferences. . .")) * 3 / 2);
    // The minimum width is set before adjustSize so the window takes that width, and the centring
    // below uses the resulting rect. For example, an available area of 1920x1040 at the origin has
    // centre (959,519); a 400x200 window's rect centre is (199,99), so the window's top-left goes
    // to (760,420).
    adjustSize();
    // Without a primary screen, the window stays where Qt places it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void SplashScreen::setStatusWord(const QString &word)
{
    // For the word "Preferences", the text becomes "Loading Preferences. . .", the same string
    // whose width, times 3/2, set the label's minimum width.
    m_status->setText(QStringLiteral("Loading ") + word + QStringLiteral(". . ."));
    // repaint paints synchronously, unlike update, and it is called only while the label is
    // visible.
    if (m_status->isVisible())
        m_status->repaint();
}

QString SplashScreen::statusText() const
{
    return m_status->text();
}

} // namespace ostrivane::ui
