#pragma once
// What the dialog tests share: a sandboxed manager and message boxes answered by the test.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QString>

#include "core/db/database.hpp"
#include "core/db/statement.hpp"
#include "core/i18n/i18n.hpp"
#include "core/manager/manager.hpp"
#include "manager_sandbox.hpp"
#include "qt_app.hpp"
#include "ui/common/prompts.hpp"

// QString in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace orvex::ui::testing {

// Message boxes as records; questions take their answers from a queue (No when it is empty).
struct FakePrompts {
    struct Shown {
        std::string kind;  // "warning", "information" or "question"
        QString title;
        QString text;
    };
    std::vector<Shown> shown;
    std::deque<bool> answers;

    Prompts prompts() {
        Prompts p;
        p.warning = [this](QWidget*, const QString& title, const QString& text) {
            shown.push_back({"warning", title, text});
        };
        p.information = [this](QWidget*, const QString& title, const QString& text) {
            shown.push_back({"information", title, text});
        };
        p.question = [this](QWidget*, const QString& title, const QString& text) {
            shown.push_back({"question", title, text});
            if (answers.empty()) {
                return false;
            }
            const bool yes = answers.front();
            answers.pop_front();
            return yes;
        };
        return p;
    }
};

// A sandboxed manager whose downloads go to downloads().
class ManagerFixture : public ::testing::Test {
  protected:
    ManagerFixture() {
        test::qt_app();
        i18n::set_lang("en");
        manager = sandbox.make();
    }

    std::filesystem::path db_path() const { return sandbox.db_path(); }
    std::filesystem::path downloads() const { return sandbox.downloads(); }

    // Empties the settings table; the manager keeps its values in memory.
    void clear_stored_settings() const {
        Database db(db_path());
        std::lock_guard guard(db.lock());
        db.prepare("DELETE FROM settings").run();
    }

    // The keys that have a row in the settings table.
    std::set<std::string> stored_setting_keys() const {
        Database db(db_path());
        std::lock_guard guard(db.lock());
        std::set<std::string> keys;
        auto statement = db.prepare("SELECT key FROM settings");
        while (statement.step()) {
            keys.insert(statement.column_text(0));
        }
        return keys;
    }

    std::vector<Item> items() const { return manager->snapshot(); }

    test::ManagerSandbox sandbox;
    std::unique_ptr<Manager> manager;
    FakePrompts boxes;
};

}  // namespace orvex::ui::testing
