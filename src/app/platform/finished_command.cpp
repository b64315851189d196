/*
 * Runs the user's command for a file as a QProcess child of FinishedCommand, with arguments built
 * from a template text. run wires each process to a single-shot timer that marks it and kills it
 * at the time limit, to a finished handler that logs and reports the exit code through ended(),
 * and to an errorOccurred handler that reports a failed start. Each process deletes itself after
 * it ends, and the destructor kills those still running.
 */
#include "app/platform/finished_command.hpp"

#include <QProcess>
#include <QTimer>
#include <QVariant>

#include "core/log/log.hpp"

namespace orvex::platform {
namespace {

const Logger kLog("orvexdm.win");
const QString kPlaceholder = QStringLiteral("{file}");
// Set on a process the timer killed, because a kill also ends in CrashExit and only this property
// tells the two apart.
const char* const kKilled = "orvex_killed";

}  // namespace

QStringList finished_command_arguments(const QString& arguments_text, const QString& file) {
    QStringList arguments = QProcess::splitCommand(arguments_text);
    bool placed = false;
    for (QString& argument : arguments) {
        // Example: text `-o "{file}.log"` with file "/d/a b" gives ["-o", "/d/a b.log"]; text "-v"
        // gives ["-v", "/d/a b"]; an empty text gives just ["/d/a b"].
        if (argument.contains(kPlaceholder)) {
            argument.replace(kPlaceholder, file);
            placed = true;
        }
    }
    if (!placed) {
        arguments.append(file);
    }
    return arguments;
}

FinishedCommand::FinishedCommand(std::chrono::milliseconds time_limit, QObject* parent)
    : QObject(parent), time_limit_(time_limit) {}

FinishedCommand::~FinishedCommand() {
    for (QProcess* process : findChildren<QProcess*>()) {
        // Disconnected first: kill makes the process emit finished, and the handler would then
        // emit ended() from an object being destroyed.
        disconnect(process, nullptr, this, nullptr);
        process->kill();
        // Waits at most one second per process, so destruction cannot hang on a child that ignores
        // the kill.
        process->waitForFinished(1000);
    }
}

void FinishedCommand::run(const QString& program, const QString& arguments_text,
                          const std::filesystem::path& file) {
    const QString name = program.trimmed();
    if (name.isEmpty()) {
        return;
    }
    const std::string what = name.toStdString() + " for " + file.string();
    // Parented to this so the destructor can find it with findChildren.
    auto* process = new QProcess(this);
    process->setProgram(name);
    process->setArguments(
        finished_command_arguments(arguments_text, QString::fromStdString(file.string())));
    // Nothing reads its output: a full pipe would stall it.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    // Owned by the process, so the timer is destroyed along with it.
    auto* limit = new QTimer(process);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, process, [process] {
        process->setProperty(kKilled, true);
        process->kill();
    });
    connect(process, &QProcess::finished, this,
            [this, process, what](int exit_code, QProcess::ExitStatus status) {
                // deleteLater, not delete, because this runs inside the process's own signal.
                process->deleteLater();
                if (process->property(kKilled).toBool()) {
                    kLog.warning("command " + what + " killed after its time limit");
                    Q_EMIT ended(-1);
                } else if (status == QProcess::CrashExit) {
                    kLog.warning("command " + what + " crashed");
                    Q_EMIT ended(-1);
                } else {
                    const std::string line =
                        "command " + what + " ended with exit code " + std::to_string(exit_code);
                    // A zero exit logs at INFO; any other code logs at WARNING.
                    exit_code == 0 ? kLog.info(line) : kLog.warning(line);
                    Q_EMIT ended(exit_code);
                }
            });
    connect(process, &QProcess::errorOccurred, this,
            [this, process, what](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart) {
                    return;  // a crash or a kill also ends in finished()
                }
                // A process that never started emits no finished, so it is freed and reported
                // here.
                process->deleteLater();
                kLog.warning("command " + what +
                             " could not start: " + process->errorString().toStdString());
                Q_EMIT ended(-1);
            });
    kLog.info("running command " + what);
    process->start();
    limit->start(time_limit_);
}

}  // namespace orvex::platform
