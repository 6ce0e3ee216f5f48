// The shell on a real X11 desktop, with the real clipboard, global keys, file manager lookup and
// windows: the preferences window is clicked as a user clicks it, xclip is the other program,
// the desktop's start-up folder is a real folder, the QR window is grabbed from the screen and
// read back with zbarimg.

#include "../QuillomareMac/AppDelegateFakes.h"
#include "Pasteboard/ClipboardMonitor.h"
#include "Shell/AppDelegate.h"
#include "Shell/LoginItemController.h"
#include "Shell/PreferencesWindowController.h"
#include "Shell/QRCodeWindowController.h"
#include "TestSupport.h"
#include "X11Tools.h"

#include <QuillomareCore/ClipSettings.h>
#include <QuillomareCore/Errors.h>
#include <QuillomareCore/Files.h>
#include <QuillomareCore/Json.h>
#include <QuillomareCore/Language.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace QuillomareCore;
using namespace QuillomareMac;
using namespace QuillomareTest;

namespace {

void settle(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A screenshot of two lines, one Chinese and one English, as a PNG.
QByteArray screenshotOfText()
{
    return pngOf(textPicture(
        QSize(760, 260), {{QStringLiteral("WenQuanYi Micro Hei"), 44, QPoint(40, 90), QStringLiteral("剪贴板历史")},
                          {QStringLiteral("DejaVu Sans"), 44, QPoint(40, 190), QStringLiteral("Clipboard history")}}));
}

QString withoutBlanks(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

} // namespace

class ShellWindowsX11Test : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    FakeIsland* m_island = nullptr;
    std::unique_ptr<AppDelegate> m_delegate;

    QString historyPath() const { return m_dir->filePath(QStringLiteral("Quillomare/clips.json")); }

    // The real clipboard, the real global keys and the desktop's workspace; the island and the
    // application object record what they are asked.
    AppDelegate& launch()
    {
        AppDelegateEnvironment environment;
        environment.instances = std::make_shared<Platform::MemoryInstanceRegistry>();
        environment.storeFileURL = historyPath();
        environment.shelfFileURL = m_dir->filePath(QStringLiteral("Quillomare/shelf-sessions.json"));
        environment.makeIsland = [this] {
            auto made = std::make_unique<FakeIsland>();
            m_island = made.get();
            return made;
        };
        environment.desktop = std::make_shared<FakeDesktop>();
        environment.makeSyncService = [](const ClipSettings&) {
            return std::shared_ptr<CloudSyncing>(
                std::make_shared<LocalOnlyCloudSyncService>(QStringLiteral("Folder sync is off")));
        };
        m_delegate = std::make_unique<AppDelegate>(environment);
        m_delegate->applicationDidFinishLaunching();
        return *m_delegate;
    }

    // The settings as the history file holds them, read as a bystander.
    std::optional<ClipSettings> savedSettings() const
    {
        QFile file(historyPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        try {
            const Json::Document document = Json::Document::parse(bytes);
            if (const auto settings = document.root().presentMember("settings"))
                return ClipSettings::decode(*settings);
        } catch (const Error&) {
        }
        return std::nullopt;
    }

    // Every save the store was handed has landed (or failed and said so). A save syncs the file
    // and its folder to the disk, which can take seconds while other programs write a lot.
    bool savesLanded() const { return !m_delegate->store().hasPendingSave(); }
    static constexpr int kSaveBoundMilliseconds = 60000;

    QStringList texts() const
    {
        QStringList list;
        for (const ClipboardItem& item : m_delegate->store().items())
            list.append(item.payload.isText() ? item.payload.textValue() : QStringLiteral("<image>"));
        return list;
    }

    // The preferences window as the status menu opens it, in front and taking the keyboard.
    QWidget* showPreferences()
    {
        m_delegate->showPreferencesFromMenu();
        QWidget* window = m_delegate->preferencesController().window();
        return QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }

    static QCheckBox* checkbox(QWidget* window, const char* name)
    {
        return window->findChild<QCheckBox*>(QString::fromLatin1(name));
    }

    // A click where the user clicks: on the box at the left end of the checkbox.
    static void click(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

    static QString autostartEntry()
    {
        return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/quillomare.desktop");
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        Language::setIsChineseForTesting(false);
        QFile::remove(autostartEntry());
    }

    void cleanup()
    {
        if (m_delegate)
            m_delegate->applicationWillTerminate();
        m_delegate.reset();
        if (QRCodeWindowController::current())
            QRCodeWindowController::current()->window()->close();
        QFile::remove(autostartEntry());
    }

    // --- The preferences window

    void testCaptureSwitchStopsAndRestartsCapturing()
    {
        launch();
        QVERIFY(xclipCopy("copied before"));
        QTRY_COMPARE(texts(), QStringList{QStringLiteral("copied before")});

        QWidget* window = showPreferences();
        QVERIFY(window);
        QCheckBox* capture = checkbox(window, "captureCheckbox");
        QVERIFY(capture->isChecked());
        click(capture);
        QVERIFY(!capture->isChecked());
        QVERIFY(!m_delegate->monitor().isRunning());
        QVERIFY(xclipCopy("copied while paused"));
        settle(1500); // several polls of a running monitor
        QCOMPARE(texts(), QStringList{QStringLiteral("copied before")});

        click(capture);
        QVERIFY(capture->isChecked());
        QVERIFY(xclipCopy("copied after"));
        QTRY_COMPARE(texts(), (QStringList{QStringLiteral("copied after"), QStringLiteral("copied before")}));
    }

    void testSensitiveSwitchIsSavedAndFollowedByTheMonitor()
    {
        launch();
        QWidget* window = showPreferences();
        QVERIFY(window);
        const QByteArray secret = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmU\n"
                                  "-----END OPENSSH PRIVATE KEY-----";
        QCheckBox* sensitive = checkbox(window, "sensitiveCheckbox");
        QVERIFY(sensitive->isChecked());
        QVERIFY(xclipCopy(secret));
        QVERIFY(xclipCopy("a plain copy"));
        QTRY_COMPARE(texts(), QStringList{QStringLiteral("a plain copy")}); // the key was ignored

        click(sensitive);
        QTRY_VERIFY_WITH_TIMEOUT(savesLanded(), kSaveBoundMilliseconds);
        QVERIFY(savedSettings());
        QCOMPARE(savedSettings()->ignoreSensitiveContent, false);
        QVERIFY(xclipCopy(secret));
        QTRY_COMPARE(m_delegate->store().items().size(), 2);
        QVERIFY(m_delegate->store().items().first().isSensitive);

        click(sensitive);
        QTRY_VERIFY_WITH_TIMEOUT(savesLanded(), kSaveBoundMilliseconds);
        QVERIFY(savedSettings());
        QCOMPARE(savedSettings()->ignoreSensitiveContent, true);
    }

    void testHotKeySwitchReleasesAndTakesBackTheKeys()
    {
        launch();
        QWidget* window = showPreferences();
        QVERIFY(window);
        const auto pressCtrlAltV = [] {
            runWhileServingEvents(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+v")});
        };
        pressCtrlAltV();
        QTRY_COMPARE(m_island->shows, 1);

        QCheckBox* hotKey = checkbox(window, "hotKeyCheckbox");
        click(hotKey);
        QTRY_VERIFY_WITH_TIMEOUT(savesLanded(), kSaveBoundMilliseconds);
        QVERIFY(savedSettings());
        QCOMPARE(savedSettings()->hotKeyEnabled, false);
        pressCtrlAltV();
        settle(800);
        QCOMPARE(m_island->shows, 1);

        click(hotKey);
        QTRY_VERIFY_WITH_TIMEOUT(savesLanded(), kSaveBoundMilliseconds);
        QVERIFY(savedSettings());
        QCOMPARE(savedSettings()->hotKeyEnabled, true);
        pressCtrlAltV();
        QTRY_COMPARE(m_island->shows, 2);
    }

    // --- Launch at login

    void testAutostartEntryFollowsTheSetting()
    {
        launch();
        QWidget* window = showPreferences();
        QVERIFY(window);
        QCOMPARE(LoginItemController::autostartFilePath(), autostartEntry());
        QCheckBox* launchAtLogin = checkbox(window, "launchAtLoginCheckbox");
        QVERIFY(!launchAtLogin->isChecked());

        click(launchAtLogin);
        QVERIFY(QFileInfo(autostartEntry()).isFile());
        QCOMPARE(m_island->message, std::optional<QString>(QStringLiteral("Launch at login: Enabled")));
        QTRY_VERIFY_WITH_TIMEOUT(savesLanded(), kSaveBoundMilliseconds);
        QVERIFY(savedSettings());
        QCOMPARE(savedSettings()->launchAtLoginEnabled, true);
        const QString entry = QString::fromUtf8(readFile(autostartEntry()));
        QVERIFY2(entry.startsWith(QStringLiteral("[Desktop Entry]\n")), qPrintable(entry));
        QVERIFY2(entry.contains(QStringLiteral("Exec=\"") + QCoreApplication::applicationFilePath() +
                                QStringLiteral("\"\n")),
                 qPrintable(entry));
        QVERIFY(launchAtLogin->isChecked());

        click(launchAtLogin);
        QVERIFY(!QFileInfo::exists(autostartEntry()));
        QCOMPARE(m_island->message, std::optional<QString>(QStringLiteral("Launch at login is off")));
        QTRY_VERIFY_WITH_TIMEOUT(savesLanded(), kSaveBoundMilliseconds);
        QVERIFY(savedSettings());
        QCOMPARE(savedSettings()->launchAtLoginEnabled, false);
    }

    // The desktop's start-up settings switch an entry off by editing it; the program reads that as
    // waiting for the user's approval there.
    void testAnEntryTheDesktopDisabledNeedsApproval_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("status");
        QTest::newRow("hidden") << QByteArray("Hidden=true\n") << QStringLiteral("Needs approval in System Settings");
        QTest::newRow("GNOME switch off")
            << QByteArray("X-GNOME-Autostart-enabled=false\n") << QStringLiteral("Needs approval in System Settings");
        QTest::newRow("untouched") << QByteArray() << QStringLiteral("Enabled");
    }

    void testAnEntryTheDesktopDisabledNeedsApproval()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, status);
        launch();
        QWidget* window = showPreferences();
        QVERIFY(window);
        click(checkbox(window, "launchAtLoginCheckbox"));
        QVERIFY(QFileInfo(autostartEntry()).isFile());
        QByteArray entry = readFile(autostartEntry());
        entry.replace("X-GNOME-Autostart-enabled=true\n", "");
        writeFile(autostartEntry(), entry + line);
        QCOMPARE(LoginItemController::statusDescription(), status);
    }

    // The start-up folder cannot be made (its parent is a file: even root cannot write there).
    void testAnUnwritableAutostartFolderIsReportedAndNotPretended()
    {
        const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
        const QString autostart = configHome + QStringLiteral("/autostart");
        QDir(autostart).removeRecursively();
        QDir().mkpath(configHome);
        writeFile(autostart, "a file where the folder should be");

        launch();
        QVERIFY(xclipCopy("kept through it all"));
        QTRY_COMPARE(texts(), QStringList{QStringLiteral("kept through it all")});
        QWidget* window = showPreferences();
        QVERIFY(window);
        QCheckBox* launchAtLogin = checkbox(window, "launchAtLoginCheckbox");
        click(launchAtLogin);

        QCOMPARE(m_island->message,
                 std::optional<QString>(QStringLiteral("Failed to set launch at login: Not a directory — couldn't write “") +
                                        QuillomareCore::Files::shortPath(autostart) + QStringLiteral("”")));
        // What is true: no entry, the box and the saved setting off, the history untouched.
        QVERIFY(!launchAtLogin->isChecked());
        QCOMPARE(m_delegate->store().settings().launchAtLoginEnabled, false);
        QTRY_VERIFY_WITH_TIMEOUT(savesLanded(), kSaveBoundMilliseconds);
        QVERIFY(savedSettings());
        QCOMPARE(savedSettings()->launchAtLoginEnabled, false);
        QCOMPARE(readFile(autostart), QByteArray("a file where the folder should be"));
        QCOMPARE(texts(), QStringList{QStringLiteral("kept through it all")});

        // Once the folder can be made, the same click works.
        QFile::remove(autostart);
        click(launchAtLogin);
        QVERIFY(launchAtLogin->isChecked());
        QVERIFY(QFileInfo(autostartEntry()).isFile());
        QCOMPARE(m_island->message, std::optional<QString>(QStringLiteral("Launch at login: Enabled")));
    }

    // --- Reveal on a session without a file manager

    void testRevealWithoutAFileManagerNamesTheFolder()
    {
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        QVERIFY2(bus, "needs the session bus");
        const QString fileManager = QStringLiteral("org.freedesktop.FileManager1");
        if (bus->isServiceRegistered(fileManager).value() ||
            bus->activatableServiceNames().value().contains(fileManager) ||
            !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
            QSKIP("this session has a file manager or an opener");
        launch();
        const QString folder = m_dir->filePath(QStringLiteral("notes"));
        QDir().mkpath(folder);
        const QString path = folder + QStringLiteral("/plan.txt");
        writeFile(path, "the plan");

        m_island->actions.onRevealItem(fileItem({path}, at(0)));
        QCOMPARE(m_island->hides, 1);
        QTRY_COMPARE(
            m_island->message,
            std::optional<QString>(QStringLiteral("No file manager is available to show it; it is in\n") + folder));
        QVERIFY(m_island->shows >= 1);
        QCOMPARE(readFile(path), QByteArray("the plan"));
    }

    // --- Text recognition and QR codes of captured entries

    void testRecognisedTextGoesToTheClipboardAndIsNotCapturedAgain()
    {
        launch();
        QVERIFY(xclipCopy(screenshotOfText(), QStringLiteral("image/png")));
        QTRY_COMPARE(texts(), QStringList{QStringLiteral("<image>")});
        const ClipboardItem screenshot = m_delegate->store().items().first();

        m_island->actions.onRecognizeTextItem(screenshot);
        QCOMPARE(m_island->message, std::optional<QString>(QStringLiteral("Extracting text from image…")));
        QTRY_COMPARE_WITH_TIMEOUT(m_island->message,
                                  std::optional<QString>(QStringLiteral("Text extracted and copied")), 30000);
        const QString pasted = QString::fromUtf8(xclipPaste());
        QVERIFY2(pasted.contains(QStringLiteral("剪贴板历史")), qPrintable(pasted));
        QVERIFY2(withoutBlanks(pasted).contains(QStringLiteral("Clipboardhistory"), Qt::CaseInsensitive),
                 qPrintable(pasted));
        // The upper line first.
        QVERIFY(pasted.indexOf(QStringLiteral("剪贴板历史")) < pasted.indexOf(QLatin1Char('C'), Qt::CaseInsensitive));
        settle(1500);
        QCOMPARE(m_delegate->store().items().size(), 1);
        QCOMPARE(m_delegate->store().items().first().id, screenshot.id);
    }

    void testQRWindowShowsACodeThatDecodesToTheEntry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("link") << QStringLiteral("https://example.org/notes?id=42&from=quillomare");
        QTest::newRow("Chinese and English") << QStringLiteral("剪贴板历史 Clipboard history");
    }

    void testQRWindowShowsACodeThatDecodesToTheEntry()
    {
        QFETCH(QString, text);
        launch();
        QVERIFY(xclipCopy(text.toUtf8()));
        QTRY_COMPARE(texts(), QStringList{text});

        m_island->actions.onMakeQRCodeItem(m_delegate->store().items().first());
        QRCodeWindowController* code = QRCodeWindowController::current();
        QVERIFY(code);
        QVERIFY(QTest::qWaitForWindowExposed(code->window()));

        // What the X server shows of the window, read back through Qt, until it decodes: the
        // window may be mapped a little before its first paint reaches the screen.
        const QString shot = m_dir->filePath(QStringLiteral("qr.png"));
        QString decoded;
        int exitCode = -1;
        const QDeadlineTimer deadline(15000);
        do {
            QApplication::processEvents();
            QScreen* screen = code->window()->screen();
            QVERIFY(screen);
            QVERIFY(screen->grabWindow(code->window()->winId()).save(shot, "PNG"));
            const QByteArray output = runWhileServingEvents(
                QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), shot}, {}, 10000, &exitCode);
            decoded = QString::fromUtf8(output.endsWith('\n') ? output.chopped(1) : output);
        } while (decoded != text && !deadline.hasExpired());
        QCOMPARE(decoded, text);
        QCOMPARE(exitCode, 0);
    }
};

int main(int argc, char* argv[])
{
    QuillomareTest::isolateUserFolders();
    // The start-up folder is looked for where the desktop looks: under XDG_CONFIG_HOME, which
    // the line above already points at a temporary folder.
    QStandardPaths::setTestModeEnabled(false);
    QApplication app(argc, argv);
    ShellWindowsX11Test test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_shellwindows_x11.moc"
