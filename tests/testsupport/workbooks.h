#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

namespace tellvane::testing {

// A test workbook from the build's workbooks/ folder, which the CTest fixture "workbooks"
// fills: tests/peers/make_workbooks.py (LibreOffice) and tests/peers/forge_workbooks.py.
// A missing one fails the test that wanted it, saying how it is made.
inline QString workbook(const QString& name) {
    const QString path = QDir(qEnvironmentVariable("TELLVANE_BINARY_DIR"))
                             .filePath(QStringLiteral("workbooks/") + name);
    EXPECT_TRUE(QFileInfo::exists(path))
        << path.toStdString()
        << " is missing: run the test through ctest, whose fixture \"workbooks\" makes it "
           "(LibreOffice Calc and python3-uno are needed)";
    return path;
}

}  // namespace tellvane::testing
