#include "IslandPreviewRenderer.h"

#include "DevTools/ProbeSupport.h"
#include "Island/CaptureEchoHUDView.h"
#include "Island/Kit/IslandTheme.h"
#include "Island/Panel/NotchAnchor.h"
#include "Shelf/ShelfItem.h"

#include <Platform/ThumbnailProvider.h>

#include <QuillomareCore/CloudSyncService.h>
#include <QuillomareCore/Foundation.h>
#include <QuillomareCore/Hashing.h>
#include <QuillomareCore/Language.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSaveFile>

#include <optional>

namespace QuillomareMac {

namespace Language = QuillomareCore::Language;

using QuillomareCore::CaptureFeedback;
using QuillomareCore::ClipboardItem;
using QuillomareCore::ClipboardPayload;
using QuillomareCore::ClipKind;
using QuillomareCore::CloudSyncState;
using RenderError = IslandPreviewRenderer::RenderError;

namespace {

// MARK: Sample content

using ProbeSupport::pngBytes;

// A made-up photograph: mountains at dusk over a lake, with a few pines on the shore.
QByteArray samplePhotoPNG()
{
    const int width = 640;
    const int height = 420;
    const int shore = 300;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, shore);
    sky.setColorAt(0, QColor(28, 42, 92));
    sky.setColorAt(0.55, QColor(196, 104, 120));
    sky.setColorAt(1, QColor(252, 190, 120));
    painter.fillRect(QRectF(0, 0, width, shore), sky);

    QRadialGradient sun(QPointF(430, 236), 70);
    sun.setColorAt(0, QColor(255, 246, 210));
    sun.setColorAt(0.35, QColor(255, 214, 140, 230));
    sun.setColorAt(1, QColor(255, 180, 120, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sun);
    painter.drawEllipse(QPointF(430, 236), 70, 70);

    const auto ridge = [&](const QList<QPointF>& peaks, const QColor& top, const QColor& bottom) {
        QPainterPath path(QPointF(0, shore));
        for (const QPointF& peak : peaks)
            path.lineTo(peak);
        path.lineTo(width, shore);
        path.closeSubpath();
        QLinearGradient shade(0, 120, 0, shore);
        shade.setColorAt(0, top);
        shade.setColorAt(1, bottom);
        painter.setBrush(shade);
        painter.drawPath(path);
    };
    ridge({{0, 210}, {70, 150}, {130, 190}, {220, 110}, {300, 185}, {360, 160}, {450, 230}, {540, 140}, {640, 200}},
          QColor(92, 78, 120), QColor(120, 92, 122));
    ridge({{0, 260}, {90, 220}, {170, 250}, {260, 205}, {350, 262}, {470, 228}, {560, 255}, {640, 232}},
          QColor(52, 48, 82), QColor(70, 58, 92));

    // The lake mirrors the sky, darker, with the sun's streak on it.
    QLinearGradient water(0, shore, 0, height);
    water.setColorAt(0, QColor(210, 132, 128));
    water.setColorAt(1, QColor(30, 40, 78));
    painter.fillRect(QRectF(0, shore, width, height - shore), water);
    painter.setBrush(QColor(255, 226, 170, 150));
    for (int row = 0; row < 8; ++row) {
        const qreal y = shore + 6 + row * 13;
        const qreal half = 46 - row * 5;
        painter.drawRoundedRect(QRectF(430 - half, y, 2 * half, 3), 1.5, 1.5);
    }

    painter.setBrush(QColor(18, 22, 34));
    for (const auto& [x, size] : {std::pair{40.0, 1.0}, {72.0, 0.7}, {98.0, 0.85}, {590.0, 0.9}, {616.0, 0.6}}) {
        QPolygonF pine;
        pine << QPointF(x, shore - 110 * size) << QPointF(x + 22 * size, shore + 2)
             << QPointF(x - 22 * size, shore + 2);
        painter.drawPolygon(pine);
    }
    painter.end();
    return pngBytes(image);
}

ClipboardItem sampleItem(ClipKind kind, const QString& preview, ClipboardPayload payload, QString contentHash,
                         const QString& source, qint64 minutesAgo, bool pinned = false)
{
    ClipboardItem item =
        ProbeSupport::sampleEntry(kind, preview, std::move(payload), std::move(contentHash), source, minutesAgo);
    item.isPinned = pinned;
    return item;
}

ClipboardItem sampleText(const QString& text, const QString& source, qint64 minutesAgo, bool pinned = false)
{
    return sampleItem(ClipKind::text, text, ClipboardPayload::text(text),
                      QuillomareCore::ClipHashing::textContentHash(text), source, minutesAgo, pinned);
}

QByteArray sampleScreenshotPNG();

ClipboardItem sampleImage(const QByteArray& png, const QString& source, qint64 minutesAgo)
{
    // As a capture names it: the kind and the size.
    return sampleItem(ClipKind::image,
                      Language::text(QStringLiteral("图片 · "), QStringLiteral("Image · ")) +
                          ClipboardItem::formattedBytes(png.size()),
                      ClipboardPayload::imagePNG(png), QuillomareCore::ClipHashing::imageContentHash(png), source,
                      minutesAgo);
}

QList<ClipboardItem> sampleHistoryItems()
{
    const QString url = QStringLiteral("https://example.org/island/preview?utm_source=newsletter&id=42");
    const QStringList files = {QStringLiteral("/home/user/Documents/Quarterly report.pdf"),
                               QStringLiteral("/home/user/Documents/Budget 2027.ods")};
    ClipboardItem secret = sampleText(QStringLiteral("hunter2-correct-horse-battery"), QStringLiteral("KeePassXC"), 45);
    secret.isSensitive = true;
    // As a capture stores it: the text is kept, its preview never shows it.
    secret.preview = Language::text(QStringLiteral("敏感内容已隐藏"), QStringLiteral("Sensitive content hidden"));
    secret.isLocalOnly = true;
    ClipboardItem phone =
        sampleText(QStringLiteral("Pick up the parcel at the front desk"), QStringLiteral("KDE Connect"), 180);
    phone.sourcePlatform = QuillomareCore::ClipSourcePlatform::iphone;
    return {
        sampleText(Language::text(QStringLiteral("会议改到明天下午三点，请确认预算文档。"),
                                  QStringLiteral("The meeting moved to 3 pm tomorrow; please confirm the budget.")),
                   QStringLiteral("Text Editor"), 2, true),
        sampleItem(ClipKind::url, url, ClipboardPayload::text(url), QuillomareCore::ClipHashing::textContentHash(url),
                   QStringLiteral("Firefox"), 5),
        sampleImage(samplePhotoPNG(), QStringLiteral("Firefox"), 8),
        sampleText(QStringLiteral("git commit -m \"Island preview\""), QStringLiteral("Terminal"), 12),
        sampleImage(sampleScreenshotPNG(), QStringLiteral("Screenshot"), 30),
        secret,
        sampleItem(ClipKind::file, Language::text(QStringLiteral("2 个文件"), QStringLiteral("2 files")),
                   ClipboardPayload::fileURLs(files), QuillomareCore::ClipHashing::fileContentHash(files),
                   QStringLiteral("Files"), 95),
        phone,
        sampleText(QStringLiteral("北京市朝阳区建国路 88 号"), QStringLiteral("Thunderbird"), 240),
        sampleText(QStringLiteral("Quarterly numbers: revenue up 12 %, costs flat."),
                   QStringLiteral("LibreOffice Calc"), 60 * 26),
    };
}

// A made-up screenshot: an editor window with a few lines of notes on a desktop.
QByteArray sampleScreenshotPNG()
{
    QImage image(640, 400, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient desktop(0, 0, 640, 400);
    desktop.setColorAt(0, QColor(38, 70, 140));
    desktop.setColorAt(1, QColor(170, 84, 150));
    painter.fillRect(image.rect(), desktop);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // Centred and narrow enough that a square thumbnail, cut from the middle, shows whole lines.
    const QRectF window(110, 40, 420, 320);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawRoundedRect(window.translated(0, 6), 12, 12);
    painter.setBrush(QColor(250, 250, 252));
    painter.drawRoundedRect(window, 12, 12);
    painter.setBrush(QColor(232, 233, 238));
    painter.drawRoundedRect(QRectF(window.left(), window.top(), window.width(), 38), 12, 12);
    painter.drawRect(QRectF(window.left(), window.top() + 24, window.width(), 14));
    const QColor closeColours[] = {QColor(236, 95, 90), QColor(244, 190, 80), QColor(98, 196, 98)};
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(closeColours[i]);
        painter.drawEllipse(QPointF(window.right() - 20 - i * 22, window.top() + 19), 6, 6);
    }

    QFont title = painter.font();
    title.setPixelSize(14);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(QColor(60, 62, 70));
    painter.drawText(QRectF(window.left(), window.top(), window.width(), 38), Qt::AlignCenter,
                     QStringLiteral("release-notes.md — Text Editor"));

    QFont body = painter.font();
    body.setBold(false);
    body.setPixelSize(15);
    painter.setFont(body);
    const std::pair<QString, QColor> lines[] = {
        {QStringLiteral("# Quillomare 1.4"), QColor(36, 90, 170)},
        {QStringLiteral("- The island opens with Ctrl+Alt+V"), QColor(40, 42, 50)},
        {QStringLiteral("- Shelf sessions keep up to 30 items"), QColor(40, 42, 50)},
        {QStringLiteral("- Images can be zipped or converted"), QColor(40, 42, 50)},
        {QStringLiteral("- Passwords are never recorded"), QColor(40, 42, 50)},
        {QStringLiteral("Thanks to everyone who tested!"), QColor(120, 124, 136)},
    };
    qreal y = window.top() + 76;
    for (const auto& [text, colour] : lines) {
        painter.setPen(colour);
        painter.drawText(QPointF(window.left() + 26, y), text);
        y += 38;
    }
    painter.end();
    return pngBytes(image);
}

ShelfItem sampleShelfItem(ClipKind kind, const QString& title, const QString& subtitle, const QString& preview,
                          ShelfPayload payload, qint64 minutesAgo)
{
    return ShelfItem{
        .id = QUuid::createUuid(),
        .createdAt = QuillomareCore::Clock::now().addSecs(-60 * minutesAgo),
        .kind = kind,
        .title = title,
        .subtitle = subtitle,
        .preview = preview,
        .payload = std::move(payload),
        .isSensitive = false,
    };
}

// One entry of every kind, as a drop would make them (their files do not exist).
QList<ShelfSession> sampleShelfSessions()
{
    const QByteArray screenshot = sampleScreenshotPNG();
    const QString noteText =
        Language::text(QStringLiteral("周五前把安装脚本发给运维组，记得附上 systemd 单元文件。"),
                       QStringLiteral("Send the install script to ops by Friday, with the systemd unit."));
    const QString link = QStringLiteral("https://wiki.archlinux.org/title/Clipboard");
    const QStringList files = {QStringLiteral("/home/user/Projects/quillomare/docs/release-notes.md"),
                               QStringLiteral("/home/user/Downloads/quillomare-1.4.0.tar.gz"),
                               QStringLiteral("/home/user/Pictures/Screenshots/Screenshot_20271207_093012.png")};
    const QString report = QStringLiteral("/home/user/Documents/季度报告.odt");
    const qsizetype noteLength = QuillomareCore::Text::graphemeCount(noteText);

    ShelfItem secret =
        sampleShelfItem(ClipKind::text, Language::text(QStringLiteral("私密文本"), QStringLiteral("Private text")),
                        Language::text(QStringLiteral("内容已隐藏"), QStringLiteral("Content hidden")),
                        Language::text(QStringLiteral("敏感内容已隐藏"), QStringLiteral("Sensitive content hidden")),
                        ShelfPayload::text(QStringLiteral("ghp_4f9QsampleTokenNotReal0000000000")), 40);
    secret.isSensitive = true;

    ShelfSession session{
        .id = QUuid::createUuid(),
        .name = Language::text(QStringLiteral("发布准备"), QStringLiteral("Release prep")),
        .items =
            {
                sampleShelfItem(ClipKind::image, Language::text(QStringLiteral("图片"), QStringLiteral("Image")),
                                QStringLiteral("640 × 400 · ") + ClipboardItem::formattedBytes(screenshot.size()),
                                Language::text(QStringLiteral("图片 · "), QStringLiteral("Image · ")) +
                                    ClipboardItem::formattedBytes(screenshot.size()),
                                ShelfPayload::imagePNG(screenshot), 1),
                sampleShelfItem(ClipKind::text, noteText.left(24) + QStringLiteral("…"),
                                Language::text(QStringLiteral("%1 个字符").arg(noteLength),
                                               QStringLiteral("%1 characters").arg(noteLength)),
                                noteText, ShelfPayload::text(noteText), 4),
                sampleShelfItem(ClipKind::url, QStringLiteral("wiki.archlinux.org"),
                                QStringLiteral("wiki.archlinux.org/title/Clipboard"), link, ShelfPayload::url(link), 9),
                sampleShelfItem(ClipKind::file, QStringLiteral("release-notes.md"),
                                Language::text(QStringLiteral("3 个文件"), QStringLiteral("3 files")),
                                files.join(u'\n'), ShelfPayload::fileURLs(files), 15),
                sampleShelfItem(ClipKind::file, QStringLiteral("季度报告.odt"), QStringLiteral("OpenDocument · 48 KB"),
                                report, ShelfPayload::fileURLs({report}), 32),
                secret,
            },
        .createdAt = QuillomareCore::Clock::now().addSecs(-3600),
        .updatedAt = QuillomareCore::Clock::now(),
    };
    ShelfSession older{
        .id = QUuid::createUuid(),
        .name = ShelfSession::defaultName(),
        .items = {},
        .createdAt = QuillomareCore::Clock::now().addDays(-2),
        .updatedAt = QuillomareCore::Clock::now().addDays(-2),
    };
    return {session, older};
}

// Lays the widget out and paints it into a picture without putting a window on a screen.
QImage grabOffscreen(QWidget& widget)
{
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    // Layout requests and queued calls the setup posted, and the thumbnails decoded meanwhile:
    // the picture shows their outcome.
    QCoreApplication::sendPostedEvents();
    Platform::ThumbnailProvider::waitForPendingRequests();
    QCoreApplication::sendPostedEvents();
    const QPixmap pixmap = widget.grab();
    widget.hide();
    if (pixmap.isNull())
        return {};
    return pixmap.toImage();
}

} // namespace

// MARK: - Errors

RenderError::RenderError(Kind kind, const QString& detail)
    : Error(detail.isEmpty() ? description(kind) : description(kind) + QStringLiteral(": ") + detail), m_kind(kind)
{}

QString RenderError::description(Kind kind)
{
    switch (kind) {
    case Kind::missingBitmap:
        return Language::text(QStringLiteral("无法生成预览位图"),
                              QStringLiteral("The preview bitmap could not be made"));
    case Kind::invalidPNG:
        return Language::text(QStringLiteral("无法写入预览 PNG 文件"),
                              QStringLiteral("The preview could not be written as a PNG file"));
    case Kind::blankPreview:
        return Language::text(QStringLiteral("预览是空白的：所有像素颜色相同"),
                              QStringLiteral("The preview is blank: every pixel has the same colour"));
    }
    return {};
}

// MARK: - Sizes and samples

Platform::ScreenDescription IslandPreviewRenderer::sampleScreen()
{
    // y-up: a 25-point top panel above the visible frame, as on the laptops the island was
    // first drawn for.
    Platform::ScreenDescription screen;
    screen.name = QStringLiteral("preview");
    screen.frame = QRectF(0, 0, 1440, 900);
    screen.visibleFrame = QRectF(0, 0, 1440, 875);
    return screen;
}

QSize IslandPreviewRenderer::expandedIslandSize()
{
    return IslandGeometry::targetFrame(IslandView::DisplayMode::expanded, sampleScreen()).frame.size().toSize();
}

QSize IslandPreviewRenderer::captureEchoSize()
{
    return captureEchoSize(sampleCaptureFeedback());
}

QSize IslandPreviewRenderer::captureEchoSize(const CaptureFeedback& feedback)
{
    return IslandGeometry::echoFrame(sampleScreen(), IslandView::captureEchoWidth(feedback)).size().toSize();
}

CaptureFeedback IslandPreviewRenderer::sampleCaptureFeedback()
{
    return CaptureFeedback{ClipKind::text, QStringLiteral("Text Editor"), false, CaptureFeedback::SaveStatus::saved()};
}

IslandView::ContentMode IslandPreviewRenderer::contentMode(ContentPreviewMode mode)
{
    return mode == ContentPreviewMode::shelfGallery ? IslandView::ContentMode::shelfGallery
                                                    : IslandView::ContentMode::history;
}

void IslandPreviewRenderer::fillWithSampleContent(IslandView& view)
{
    // The same pushes the application makes.
    view.configure(sampleHistoryItems(), CloudSyncState::disabled(), std::nullopt);
    const QList<ShelfSession> sessions = sampleShelfSessions();
    view.configureShelf(sessions, sessions.first().id, std::nullopt);
}

// MARK: - Pictures

QImage IslandPreviewRenderer::islandImage(ContentPreviewMode mode)
{
    const auto target = IslandGeometry::targetFrame(IslandView::DisplayMode::expanded, sampleScreen());
    IslandView view(QRect(QPoint(0, 0), target.frame.size().toSize()));
    fillWithSampleContent(view);
    view.setExpandedTopInset(target.pushes.expandedTopInset);
    view.setNotchHeaderLayout(target.pushes.notchWidth, target.pushes.stripHeight);
    view.setExpandedContentHeight(target.pushes.expandedContentHeight);
    view.setDisplayMode(IslandView::DisplayMode::expanded, false);
    view.setContentMode(contentMode(mode), false);
    return grabOffscreen(view);
}

QImage IslandPreviewRenderer::captureEchoImage()
{
    return captureEchoImage(sampleCaptureFeedback());
}

QImage IslandPreviewRenderer::captureEchoImage(const CaptureFeedback& feedback)
{
    const QSize size = captureEchoSize(feedback);

    // The island's own echo, still at its end state.
    IslandView island(QRect(QPoint(0, 0), size));
    island.setCollapsedVisualStyle(IslandView::CollapsedVisualStyle::floatingPill);
    island.setDisplayMode(IslandView::DisplayMode::collapsed, false);
    island.showCaptureEchoPreview(feedback);
    return grabOffscreen(island);
}

bool IslandPreviewRenderer::isBlank(const QImage& image)
{
    if (image.isNull())
        return true;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (line[x] != first)
                return false;
        }
    }
    return true;
}

void IslandPreviewRenderer::writePNG(const QImage& image, const QString& path)
{
    if (image.isNull())
        throw RenderError(RenderError::Kind::missingBitmap);
    if (isBlank(image))
        throw RenderError(RenderError::Kind::blankPreview);

    // A device or a pipe (/dev/stdout, say) is written in place and not read back: a file renamed
    // over it would replace the device. Every write is checked: /dev/full takes none.
    if (const QFileInfo target(path); target.exists() && !target.isFile()) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter encoder(&buffer, "png");
        if (!encoder.write(image))
            throw RenderError(RenderError::Kind::invalidPNG,
                              path + QStringLiteral(" (") + encoder.errorString() + u')');
        QFile device(path);
        if (!device.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || device.write(bytes) != bytes.size())
            throw RenderError(RenderError::Kind::invalidPNG, path + QStringLiteral(" (") + device.errorString() + u')');
        return;
    }

    // A failed write leaves whatever was at the path before.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw RenderError(RenderError::Kind::invalidPNG, path + QStringLiteral(" (") + file.errorString() + u')');
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        file.cancelWriting();
        throw RenderError(RenderError::Kind::invalidPNG, path + QStringLiteral(" (") + writer.errorString() + u')');
    }
    if (!file.commit())
        throw RenderError(RenderError::Kind::invalidPNG, path + QStringLiteral(" (") + file.errorString() + u')');

    QImageReader reader(path, "png");
    const QImage written = reader.read();
    if (written.isNull() || written.size() != image.size())
        throw RenderError(RenderError::Kind::invalidPNG,
                          path + QStringLiteral(" (") +
                              (written.isNull() ? reader.errorString() : QStringLiteral("size differs")) + u')');
}

void IslandPreviewRenderer::render(const QString& path, ContentPreviewMode mode)
{
    writePNG(islandImage(mode), path);
}

void IslandPreviewRenderer::renderCaptureEcho(const QString& path)
{
    writePNG(captureEchoImage(), path);
}

} // namespace QuillomareMac
