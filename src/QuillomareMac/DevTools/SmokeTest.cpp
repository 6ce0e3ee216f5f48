#include "SmokeTest.h"

#include "DevTools/IslandPreviewRenderer.h"
#include "Pasteboard/ClipboardMonitor.h"
#include "Pasteboard/MacPasteboardWriter.h"
#include "Pasteboard/PasteTransform.h"
#include "Island/Kit/IslandTheme.h"
#include "Shell/Localization.h"

#include <Platform/Pasteboard.h>
#include <Platform/UserDefaults.h>
#include <Platform/Workspace.h>
#include <QuillomareCore/ClipboardStore.h>
#include <QuillomareCore/Errors.h>
#include <QuillomareCore/Foundation.h>
#include <QuillomareCore/Hashing.h>
#include <QuillomareCore/Language.h>
#include <QuillomareCore/SensitiveContentDetector.h>

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace QuillomareMac::SmokeTest {

namespace Language = QuillomareCore::Language;

namespace {

using QuillomareCore::ClipboardAddOutcome;
using QuillomareCore::ClipboardCaptureResult;
using QuillomareCore::ClipboardItem;
using QuillomareCore::ClipboardPayload;
using QuillomareCore::ClipboardStore;
using QuillomareCore::ClipKind;
namespace ClipHashing = QuillomareCore::ClipHashing;

class Failure final : public QuillomareCore::Error
{
public:
    using Error::Error;
};

void check(bool condition, const QString& description)
{
    if (!condition)
        throw Failure(description);
}

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

QString shown(const std::optional<QString>& text)
{
    return text ? quoted(*text) : QStringLiteral("nothing");
}

// MARK: The language choice

// The self-test reads the interface in Chinese, so it stores that choice while it runs. The
// user's own choice, or its absence, goes back when the self-test ends, however it ends: a
// check that fails unwinds through here before the failure is reported. Only this one key is
// touched; a preferences file that did not exist before is not left behind.
class LanguageChoiceDuringRun final
{
public:
    LanguageChoiceDuringRun()
        : m_filePath(Platform::UserDefaults::filePath()), m_fileExisted(QFileInfo::exists(m_filePath))
    {
        // The folders that making the file would make, innermost first.
        for (QString folder = QFileInfo(m_filePath).path(); !QFileInfo::exists(folder);
             folder = QFileInfo(folder).path())
            m_madeFolders.append(folder);
        auto defaults = Platform::UserDefaults::standard();
        if (defaults->contains(L10n::preferenceKey))
            m_userChoice = defaults->value(L10n::preferenceKey);
        defaults->setValue(L10n::preferenceKey, AppLanguage::rawValue(AppLanguagePreference::chinese));
        defaults->sync();
        m_stored = defaults->status() == QSettings::NoError;
    }

    ~LanguageChoiceDuringRun()
    {
        auto defaults = Platform::UserDefaults::standard();
        if (m_userChoice)
            defaults->setValue(L10n::preferenceKey, *m_userChoice);
        else
            defaults->remove(L10n::preferenceKey);
        defaults->sync();
        const bool empty = defaults->allKeys().isEmpty();
        defaults.reset();
        if (!m_fileExisted && empty && QFile::remove(m_filePath)) {
            for (const QString& folder : std::as_const(m_madeFolders)) {
                if (!QDir().rmdir(folder))
                    break;
            }
        }
    }

    LanguageChoiceDuringRun(const LanguageChoiceDuringRun&) = delete;
    LanguageChoiceDuringRun& operator=(const LanguageChoiceDuringRun&) = delete;

    bool stored() const { return m_stored; }
    const QString& filePath() const { return m_filePath; }

private:
    QString m_filePath;
    bool m_fileExisted;
    QStringList m_madeFolders;
    std::optional<QVariant> m_userChoice;
    bool m_stored = false;
};

void checkLanguage(const LanguageChoiceDuringRun& choice)
{
    if (!choice.stored()) {
        const auto reason = Platform::UserDefaults::unusableReason();
        check(false, QStringLiteral("the language choice could not be stored in ") + choice.filePath() +
                         (reason ? QStringLiteral(": ") + *reason : QString()));
    }
    check(L10n::preference() == AppLanguagePreference::chinese,
          QStringLiteral("the stored language choice does not read back as chinese from ") + choice.filePath());
    // The flag is fixed the first time any text is chosen: that must come after the choice.
    check(Language::isChinese(), QStringLiteral("the interface language was fixed before the self-test chose Chinese"));
    check(PasteVariant(PasteVariant::original).title() == QStringLiteral("复制原始内容"),
          QStringLiteral("the interface texts are not the Chinese ones"));
}

// MARK: Sample entries

QByteArray samplePNG()
{
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(QColor(24, 92, 180));
    QPainter painter(&image);
    painter.fillRect(QRect(8, 8, 20, 12), QColor(250, 196, 40));
    painter.fillRect(QRect(30, 18, 12, 10), QColor(220, 60, 80));
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    check(image.save(&buffer, "PNG"), QStringLiteral("a PNG picture could not be encoded"));
    return png;
}

ClipboardItem entry(ClipKind kind, ClipboardPayload payload, const QString& preview, qint64 secondsAgo)
{
    ClipboardItem item;
    item.id = QUuid::createUuid();
    item.createdAt = QuillomareCore::Clock::now().addSecs(-secondsAgo);
    item.kind = kind;
    item.preview = preview;
    item.contentHash = ClipHashing::payloadContentHash(payload);
    item.sourceAppName = QStringLiteral("Text Editor");
    item.sourceBundleIdentifier = QStringLiteral("org.gnome.TextEditor");
    item.sourcePlatform = QuillomareCore::ClipSourcePlatform::mac;
    item.payload = std::move(payload);
    return item;
}

ClipboardItem textEntry(const QString& text, qint64 secondsAgo = 0)
{
    return entry(ClipKind::text, ClipboardPayload::text(text), text, secondsAgo);
}

ClipboardItem linkEntry(const QString& url, const QString& preview, qint64 secondsAgo = 0)
{
    return entry(ClipKind::url, ClipboardPayload::text(url), preview, secondsAgo);
}

ClipboardItem filesEntry(const QStringList& paths, qint64 secondsAgo = 0)
{
    return entry(ClipKind::file, ClipboardPayload::fileURLs(paths), QFileInfo(paths.first()).fileName(), secondsAgo);
}

ClipboardItem imageEntry(const QByteArray& png, qint64 secondsAgo = 0)
{
    return entry(ClipKind::image, ClipboardPayload::imagePNG(png), QStringLiteral("图片"), secondsAgo);
}

// MARK: History store

// Waits, handling events, for the store's word that every change so far reached the disk.
void waitUntilSaved(ClipboardStore& store, const QString& what)
{
    bool done = false;
    std::optional<QString> error;
    store.whenSaved([&](const std::optional<QString>& failure) {
        done = true;
        error = failure;
    });
    QDeadlineTimer deadline(30000);
    while (!done && !deadline.hasExpired()) {
        store.waitForPendingSaves();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    check(done, what + QStringLiteral(": the history file was not written within 30 seconds"));
    check(!error, what + QStringLiteral(": the history file could not be written: ") + error.value_or(QString()));
}

std::optional<QByteArray> imageBytes(const ClipboardItem& item)
{
    QString error;
    return item.payload.isImagePNG() ? item.payload.loadImagePNG(&error) : std::nullopt;
}

// The fields that must survive the file; images compare by their bytes, wherever they are held.
bool sameEntry(const ClipboardItem& a, const ClipboardItem& b)
{
    const bool samePayload = a.payload.isImagePNG() || b.payload.isImagePNG()
                                 ? a.payload.isImagePNG() && b.payload.isImagePNG() && imageBytes(a) == imageBytes(b)
                                 : a.payload == b.payload;
    return a.id == b.id && a.createdAt == b.createdAt && a.kind == b.kind && a.preview == b.preview &&
           a.contentHash == b.contentHash && a.sourceAppName == b.sourceAppName &&
           a.sourceBundleIdentifier == b.sourceBundleIdentifier && a.sourcePlatform == b.sourcePlatform &&
           a.isSensitive == b.isSensitive && a.isLocalOnly == b.isLocalOnly && a.isPinned == b.isPinned && samePayload;
}

void checkHistoryStore(const QString& folder, const QuillomareCore::SensitiveContentDetector& detector)
{
    const QString dataFolder = folder + QStringLiteral("/Quillomare");
    const QString path = dataFolder + QStringLiteral("/clips.json");
    check(QDir().mkpath(dataFolder), QStringLiteral("cannot create the folder ") + dataFolder);

    // A damaged history: it must be set aside whole before anything is written over it.
    const QByteArray damaged = R"({"items": [{"id": "not a uuid", )";
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly) && file.write(damaged) == damaged.size(),
              QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
    }

    std::optional<QString> backup;
    QList<ClipboardItem> expected;
    QSet<QString> expectedTombstones;
    {
        ClipboardStore store(path);
        const auto& failure = store.lastLoadFailure();
        check(failure.has_value(), QStringLiteral("a damaged history file loaded without a failure"));
        check(failure->reason == QStringLiteral("历史文件格式损坏"),
              QStringLiteral("a damaged history file was reported as ") + quoted(failure->reason));
        check(failure->backupURL.has_value(), QStringLiteral("a damaged history file was not set aside"));
        backup = failure->backupURL;
        static const QRegularExpression backupName(
            QStringLiteral("^clips\\.corrupt-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.json$"));
        check(QFileInfo(*backup).path() == dataFolder && backupName.match(QFileInfo(*backup).fileName()).hasMatch(),
              QStringLiteral("a damaged history file was set aside as ") + *backup);
        QFile setAside(*backup);
        check(setAside.open(QIODevice::ReadOnly) && setAside.readAll() == damaged,
              QStringLiteral("the damaged history file set aside at ") + *backup + QStringLiteral(" lost its bytes"));
        check(!QFileInfo::exists(path), QStringLiteral("the damaged history file was left in place"));
        check(store.items().isEmpty(), QStringLiteral("a damaged history file left entries behind"));

        // One entry of each kind, a secret kept on this computer only, a copy made twice, a pin
        // and a deletion.
        const QString secretText = QStringLiteral("password = \"n0t-a-real-secret-42\"");
        ClipboardItem secret = textEntry(secretText, 50);
        secret.isSensitive = detector.isSensitive(secretText);
        secret.isLocalOnly = true;
        secret.preview = QStringLiteral("敏感内容已隐藏");
        check(secret.isSensitive, QStringLiteral("a password was not taken for sensitive content"));
        const ClipboardItem link =
            linkEntry(QStringLiteral("https://example.org/notes?id=7"), QStringLiteral("example.org"), 40);
        const ClipboardItem files =
            filesEntry({QStringLiteral("/home/user/Documents/Plan.odt"), QStringLiteral("/home/user/b c.txt")}, 30);
        const ClipboardItem image = imageEntry(samplePNG(), 20);
        const ClipboardItem first = textEntry(QStringLiteral("第一行\n second line"), 10);
        for (const ClipboardItem& item : {secret, link, files, image, first})
            check(store.add(item) == ClipboardAddOutcome::inserted,
                  QStringLiteral("a new entry was taken for a copy: ") + item.contentHash);
        ClipboardItem again = textEntry(first.payload.textValue());
        check(store.add(again) == ClipboardAddOutcome::deduplicated,
              QStringLiteral("the same text copied twice became two entries"));
        store.togglePinned(files.id);
        check(store.remove(link.id).size() == 1, QStringLiteral("removing a link removed nothing"));
        check(store.items().size() == 4,
              QStringLiteral("the history holds %1 entries, not 4").arg(store.items().size()));
        check(store.items().first().id == files.id && store.items().first().isPinned,
              QStringLiteral("a pinned entry is not first in the history"));
        check(store.items().at(1).id == again.id, QStringLiteral("the newest copy is not first after the pins"));
        check(store.deletedContentHashes() == QSet<QString>{link.contentHash},
              QStringLiteral("deleting a link did not keep it from coming back through sync"));
        waitUntilSaved(store, QStringLiteral("the history"));
        check(!store.lastLoadFailure(), QStringLiteral("a saved history still reports its failed load"));
        expected = store.items();
        expectedTombstones = store.deletedContentHashes();
    }

    QFile written(path);
    check(written.open(QIODevice::ReadOnly), QStringLiteral("the history file is missing after saving: ") + path);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(written.readAll(), &parseError);
    check(document.isObject(),
          QStringLiteral("the saved history file is not a JSON object: ") + parseError.errorString());
    const QStringList keys = document.object().keys();
    check(keys == QStringList({QStringLiteral("deletedContentHashes"), QStringLiteral("deletionTombstones"),
                               QStringLiteral("items"), QStringLiteral("settings")}),
          QStringLiteral("the saved history file holds the keys ") + keys.join(QStringLiteral(", ")));
    QFile setAside(*backup);
    check(setAside.open(QIODevice::ReadOnly) && setAside.readAll() == damaged,
          QStringLiteral("saving the history wrote over the damaged file set aside at ") + *backup);

    ClipboardStore reopened(path);
    check(!reopened.lastLoadFailure(),
          QStringLiteral("the saved history could not be loaded again: ") +
              (reopened.lastLoadFailure() ? reopened.lastLoadFailure()->reason : QString()));
    check(reopened.items().size() == expected.size(), QStringLiteral("the history came back with %1 entries, not %2")
                                                          .arg(reopened.items().size())
                                                          .arg(expected.size()));
    for (qsizetype i = 0; i < expected.size(); ++i)
        check(sameEntry(reopened.items().at(i), expected.at(i)),
              QStringLiteral("entry %1 (%2) changed on its way through the history file")
                  .arg(i)
                  .arg(expected.at(i).kind.rawValue()));
    check(reopened.deletedContentHashes() == expectedTombstones,
          QStringLiteral("the deletions did not survive the history file"));
}

// MARK: Sensitive content

void checkDetector(const QuillomareCore::SensitiveContentDetector& detector)
{
    struct Case
    {
        QString text;
        std::optional<QString> label;
    };
    const Case cases[] = {
        {QStringLiteral("deploy key AKIAIOSFODNN7EXAMPLE for the bucket"), QStringLiteral("AWS access key")},
        {QStringLiteral("card 4111 1111 1111 1111 exp 12/29"), QStringLiteral("Credit card")},
        // Near misses: one letter short of a key, a card number whose checksum fails.
        {QStringLiteral("deploy key AKIAIOSFODNN7EXAMPL for the bucket"), std::nullopt},
        {QStringLiteral("order 4111 1111 1111 1112 shipped"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto match = detector.firstMatch(c.text);
        const std::optional<QString> label = match ? std::optional<QString>(match->label) : std::nullopt;
        check(label == c.label, QStringLiteral("the sensitive-content rules found ") + shown(label) +
                                    QStringLiteral(" in ") + quoted(c.text) + QStringLiteral(", not ") +
                                    shown(c.label));
    }
}

// MARK: Paste variants

void checkPasteVariants(const QByteArray& png)
{
    const QString url =
        QStringLiteral("https://www.example.org/a/b?utm_source=news&id=42&UTM_Medium=x&fbclid=abc#part");
    const ClipboardItem link = linkEntry(url, QStringLiteral("Release notes [draft]"));
    const ClipboardItem mail =
        linkEntry(QStringLiteral("mailto:someone@example.org"), QStringLiteral("mailto:someone@example.org"));
    const QStringList paths = {QStringLiteral("/home/user/Documents/Plan.odt"), QStringLiteral("/home/user/b c.txt")};
    const ClipboardItem files = filesEntry(paths);
    const QString plain = QStringLiteral("第一行\n second line");
    const ClipboardItem text = textEntry(plain);
    const ClipboardItem image = imageEntry(png);
    const QString joinedPaths = paths.join(u'\n');

    struct Case
    {
        const ClipboardItem* item;
        const char* name;
        // Per variant in menu order; nothing where the variant does not apply.
        std::array<std::optional<QString>, 6> texts;
    };
    const Case cases[] = {
        {&link,
         "a link",
         {url, url, QStringLiteral("[Release notes \\[draft\\]](") + url + u')', std::nullopt, std::nullopt,
          QStringLiteral("https://www.example.org/a/b?id=42#part")}},
        {&mail,
         "a mail link",
         {mail.payload.textValue(), mail.payload.textValue(), std::nullopt, std::nullopt, std::nullopt,
          mail.payload.textValue()}},
        {&files,
         "files",
         {joinedPaths, joinedPaths, std::nullopt, QStringLiteral("Plan.odt\nb c.txt"), joinedPaths, std::nullopt}},
        {&text, "a text", {plain, plain, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {&image, "an image", {}},
    };

    for (const Case& c : cases) {
        const QList<PasteVariant> offered = PasteTransform::menuVariants(*c.item);
        for (const PasteVariant variant : PasteVariant::allCases()) {
            const std::optional<QString>& want = c.texts[size_t(variant)];
            const QString where = QStringLiteral("%1 as %2").arg(QLatin1String(c.name), variant.title());
            const std::optional<QString> got = PasteTransform::text(*c.item, variant);
            check(got == want, where + QStringLiteral(" gave ") + shown(got) + QStringLiteral(", not ") + shown(want));
            // An image has no text, yet is copied as it was.
            const bool offers = want.has_value() || (variant == PasteVariant::original && c.item->payload.isImagePNG());
            check(offered.contains(variant) == offers,
                  where + (offers ? QStringLiteral(" is not offered") : QStringLiteral(" is offered")));

            Platform::MemoryPasteboard pasteboard;
            pasteboard.setString(QStringLiteral("what was there"));
            const qint64 before = pasteboard.changeCount();
            const bool copied = PasteTransform::copy(*c.item, variant, pasteboard);
            check(copied == offers, where + (offers ? QStringLiteral(" could not be copied")
                                                    : QStringLiteral(" was copied though it does not apply")));
            if (!offers) {
                check(pasteboard.changeCount() == before && pasteboard.string() == QStringLiteral("what was there"),
                      where + QStringLiteral(" changed the pasteboard"));
            } else if (c.item->payload.isImagePNG()) {
                check(pasteboard.readImage() == QImage::fromData(png, "PNG"),
                      where + QStringLiteral(" did not put the picture on the pasteboard"));
            } else {
                check(pasteboard.string() == want, where + QStringLiteral(" put ") + shown(pasteboard.string()) +
                                                       QStringLiteral(" on the pasteboard"));
            }
        }
    }

    // Several entries joined into one text: the image is left out.
    const QList<ClipboardItem> selection = {text, image, link};
    const std::pair<CombinedPasteFormat, std::optional<QString>> joined[] = {
        {CombinedPasteFormat::newline, plain + u'\n' + url},
        {CombinedPasteFormat::comma, plain + QStringLiteral(", ") + url},
        {CombinedPasteFormat::markdownList, QStringLiteral("- 第一行  second line\n- ") + url},
    };
    for (const auto& [format, want] : joined) {
        const std::optional<QString> got = PasteTransform::combinedText(selection, format);
        check(got == want,
              format.title() + QStringLiteral(" gave ") + shown(got) + QStringLiteral(", not ") + shown(want));
    }
    const std::optional<QString> json = PasteTransform::combinedText(selection, CombinedPasteFormat::jsonArray);
    const QJsonDocument array = QJsonDocument::fromJson(json.value_or(QString()).toUtf8());
    check(array.isArray() && array.array() == QJsonArray({plain, url}),
          CombinedPasteFormat(CombinedPasteFormat::jsonArray).title() + QStringLiteral(" gave ") + shown(json));
    check(!PasteTransform::combinedText({image}, CombinedPasteFormat::newline),
          QStringLiteral("joining only pictures gave a text"));
}

// MARK: Named pasteboard

// Entries written to a pasteboard of their own and captured back from it, as the monitor
// captures the user's copies: each comes back as the same content.
void checkNamedPasteboard(ClipboardStore& store, const QuillomareCore::SensitiveContentDetector& detector,
                          const QByteArray& png)
{
    Platform::MemoryPasteboard named;
    Platform::MemoryWorkspace workspace;
    workspace.frontmost = Platform::RunningApplication{.processIdentifier = 4242,
                                                       .bundleIdentifier = QStringLiteral("org.gnome.TextEditor"),
                                                       .localizedName = QStringLiteral("Text Editor")};
    ClipboardMonitor monitor(named, store, detector, workspace);
    QList<ClipboardCaptureResult> results;
    monitor.onCapture = [&results](const ClipboardCaptureResult& result) { results.append(result); };
    monitor.setLastChangeCount(named.changeCount());

    const auto capture = [&](const QString& what) {
        results.clear();
        monitor.poll();
        monitor.waitForPendingCaptures();
        QDeadlineTimer deadline(10000);
        while (results.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        check(results.size() == 1, what + QStringLiteral(" was not captured back from the pasteboard"));
        return results.first();
    };

    const ClipboardItem entries[] = {
        textEntry(QStringLiteral("第一行\n second line")),
        linkEntry(QStringLiteral("https://example.org/notes?id=7"), QStringLiteral("example.org")),
        filesEntry({QStringLiteral("/home/user/Documents/Plan.odt"), QStringLiteral("/home/user/b c.txt")}),
        imageEntry(png),
    };
    for (const ClipboardItem& item : entries) {
        const QString what = item.kind.rawValue() + QStringLiteral(" entry");
        check(MacPasteboardWriter::copy(item, named), what + QStringLiteral(" could not be written to a pasteboard"));
        const ClipboardCaptureResult result = capture(what);
        check(result.item.has_value(),
              what + QStringLiteral(" was refused: ") + result.ignoredReason.value_or(QString()));
        check(result.item->kind == item.kind,
              what + QStringLiteral(" came back as ") + result.item->kind.rawValue() + QStringLiteral(" entry"));
        if (item.payload.isImagePNG())
            check(QImage::fromData(result.item->payload.imagePNGValue(), "PNG") == QImage::fromData(png, "PNG"),
                  what + QStringLiteral(" came back as another picture"));
        else
            check(result.item->contentHash == item.contentHash && result.item->payload == item.payload,
                  what + QStringLiteral(" came back with other content"));
        check(result.item->sourceAppName == QStringLiteral("Text Editor"),
              what + QStringLiteral(" lost the application it was copied in"));
    }

    // A secret is not recorded, and a write the pasteboard refuses is no copy.
    check(MacPasteboardWriter::copyString(QStringLiteral("AKIAIOSFODNN7EXAMPLE"), named),
          QStringLiteral("a text could not be written to a pasteboard"));
    const ClipboardCaptureResult secret = capture(QStringLiteral("a secret"));
    check(!secret.item && secret.ignoredReason == QStringLiteral("已忽略敏感内容：AWS access key"),
          QStringLiteral("a copied secret was not ignored: ") + shown(secret.ignoredReason));
    named.setRefusesWrites(true);
    check(!MacPasteboardWriter::copyString(QStringLiteral("refused"), named),
          QStringLiteral("a refused pasteboard write was reported as done"));
}

// MARK: The island

// Without a font that has their letters the island's labels are drawn as empty boxes: the
// pictures below are then not blank, yet show nothing a user could read.
void checkIslandTexts()
{
    const QFont font = IslandTheme::systemFont(13);
    // Fallback fonts count: the metrics answer for whatever font would draw the letter.
    const QFontMetrics metrics(font);
    QString sample = QStringLiteral("All Pinned History Shelf 0123456789");
    // The Chinese words are what this run's interface shows.
    if (Language::isChinese())
        sample += QStringLiteral("全部置顶历史暂存架复制");
    QString missing;
    for (const QChar character : std::as_const(sample)) {
        if (!character.isSpace() && !metrics.inFont(character) && !missing.contains(character))
            missing += character;
    }
    check(missing.isEmpty(), QStringLiteral("the island's texts cannot be drawn: no installed font has “%1” (font “%2”)")
                                 .arg(missing, font.family()));
}

void checkIsland(const QString& folder)
{
    checkIslandTexts();
    const qreal ratio = qApp->devicePixelRatio();
    const struct
    {
        const char* name;
        QImage image;
        QSize size;
    } pictures[] = {
        {"island-history.png", IslandPreviewRenderer::islandImage(IslandPreviewRenderer::ContentPreviewMode::history),
         IslandPreviewRenderer::expandedIslandSize()},
        {"island-shelf.png",
         IslandPreviewRenderer::islandImage(IslandPreviewRenderer::ContentPreviewMode::shelfGallery),
         IslandPreviewRenderer::expandedIslandSize()},
        {"capture-echo.png", IslandPreviewRenderer::captureEchoImage(), IslandPreviewRenderer::captureEchoSize()},
    };
    QList<QImage> seen;
    for (const auto& picture : pictures) {
        const QString name = QString::fromLatin1(picture.name);
        check(!picture.image.isNull(), name + QStringLiteral(": the island painted nothing"));
        check(picture.image.size() == picture.size * ratio,
              name + QStringLiteral(": the island painted %1 × %2 pixels, not %3 × %4")
                         .arg(picture.image.width())
                         .arg(picture.image.height())
                         .arg(qRound(picture.size.width() * ratio))
                         .arg(qRound(picture.size.height() * ratio)));
        check(!IslandPreviewRenderer::isBlank(picture.image),
              name + QStringLiteral(": the island painted a blank picture"));
        // The list and the shelf are not the same picture.
        check(!seen.contains(picture.image), name + QStringLiteral(": the same picture as another content mode"));
        seen.append(picture.image);
        IslandPreviewRenderer::writePNG(picture.image, folder + u'/' + name);
    }
}

void runChecks()
{
    const LanguageChoiceDuringRun language;
    checkLanguage(language);

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quillomare-smoke-test-XXXXXX"));
    check(folder.isValid(), QStringLiteral("cannot create a temporary folder in ") + QDir::tempPath() +
                                QStringLiteral(": ") + folder.errorString());

    const QuillomareCore::SensitiveContentDetector detector;
    const QByteArray png = samplePNG();
    checkHistoryStore(folder.path() + QStringLiteral("/history"), detector);
    checkDetector(detector);
    checkPasteVariants(png);
    {
        ClipboardStore store(folder.path() + QStringLiteral("/pasteboard/clips.json"));
        checkNamedPasteboard(store, detector, png);
        store.waitForPendingSaves();
    }
    checkIsland(folder.path());
}

} // namespace

void run()
{
    QString description;
    try {
        runChecks();
        return;
    } catch (const QuillomareCore::Error& error) {
        description = error.localizedDescription();
    } catch (const std::exception& error) {
        description = QString::fromLocal8Bit(error.what());
    } catch (...) {
        description = QStringLiteral("an unknown error");
    }
    // The language choice is the user's again by now: it was put back as the checks unwound.
    const QByteArray line = "Smoke test failed: " + description.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    std::exit(1);
}

} // namespace QuillomareMac::SmokeTest
