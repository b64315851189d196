#pragma once
// The user's command for each finished download: a program started with an argument vector
// (never through a shell), so that a file name with blanks, quotes, "$(...)", ";" or a leading
// dash reaches it as one argument and nothing else. Each run is limited in time and its end is
// logged on "orvexdm.win". Call on the GUI thread.
#include <chrono>
#include <filesystem>

#include <QObject>
#include <QString>
#include <QStringList>

namespace orvex::platform {

// Every argument of `arguments_text`, split at blanks with double quotes grouping (a doubled
// quote inside them is a quote), each "{file}" replaced by `file`; without "{file}" anywhere, the
// file is the last argument.
QStringList finished_command_arguments(const QString& arguments_text, const QString& file);

class FinishedCommand : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::minutes kTimeLimit{5};

    explicit FinishedCommand(std::chrono::milliseconds time_limit = kTimeLimit,
                             QObject* parent = nullptr);
    // Runs still under way are killed.
    ~FinishedCommand() override;

    // Starts `program` for `file` and returns at once; an empty program does nothing.
    void run(const QString& program, const QString& arguments_text,
             const std::filesystem::path& file);

  Q_SIGNALS:
    // A run ended: its exit code, or -1 when it failed to start, crashed or was killed.
    void ended(int exit_code);

  private:
    std::chrono::milliseconds time_limit_;
};

}  // namespace orvex::platform
