// Ending the event loop from inside stacked modal dialogs and before the loop runs.
#include "app/shell/ending.hpp"

#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include "qt_app.hpp"

namespace orvex::app {
namespace {

TEST(Ending, EndsTheLoopFromInsideStackedModalDialogs) {
    test::qt_app();
    Ending ending;
    int outer_result = -1;
    int inner_result = -1;
    bool after_loop_ran = false;
    QTimer::singleShot(0, [&] {
        QDialog outer;
        QTimer::singleShot(0, [&] {
            // A box whose only button is Yes: it refuses to close and has no cancel.
            QMessageBox inner(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
                              QMessageBox::Yes);
            inner.setEscapeButton(static_cast<QAbstractButton*>(nullptr));
            QTimer::singleShot(0, [&] { ending.request(); });
            inner_result = inner.exec();
        });
        outer_result = outer.exec();
        // A dialog opened after the end returns at once instead of waiting for a user.
        QDialog late;
        QTimer::singleShot(std::chrono::seconds(20), &late, [&] { late.accept(); });
        late.exec();
        after_loop_ran = true;
    });
    EXPECT_EQ(ending.run_loop(), 0);
    EXPECT_EQ(outer_result, QDialog::Rejected);
    EXPECT_NE(inner_result, QMessageBox::Yes);
    EXPECT_TRUE(after_loop_ran);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(Ending, ARequestBeforeTheLoopKeepsItFromStarting) {
    test::qt_app();
    Ending ending;
    ending.request();
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    EXPECT_EQ(ending.run_loop(), 0);
    EXPECT_FALSE(turned);
}

}  // namespace
}  // namespace orvex::app
