// The order in which orvexdm-get's file operations happen, recorded by a library preloaded into
// it: a crash or a power cut at any moment must leave metadata that names only bytes on the disk,
// and a file that carries its final name only once all of its bytes are there. A SIGKILL keeps the
// page cache, so no crash test can see this order; only the record of the operations can.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/disk.hpp"
#include "get_run.hpp"
#include "scoped_env.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::FileOptions;
using test::GetTest;

// One line of the recorder.
struct FileOp {
    std::string kind;         // "pwrite", "sync" or "rename"
    std::string name;         // the file's name (without its folder)
    std::int64_t offset = 0;  // pwrite
    std::int64_t length = 0;  // pwrite
    std::int64_t covers = 0;  // sync: the lines before this index are written before it began
    std::string held;         // rename: what the renamed file held
};

std::vector<FileOp> read_ops(const std::string& path) {
    std::vector<FileOp> ops;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) {
            fields.push_back(field);
        }
        fields.resize(4);
        FileOp op;
        op.kind = fields[0];
        op.name = fs::path(fields[1]).filename().string();
        if (op.kind == "pwrite") {
            op.offset = std::stoll(fields[2]);
            op.length = std::stoll(fields[3]);
        } else if (op.kind == "sync") {
            op.covers = std::stoll(fields[2]);
        } else if (op.kind == "rename") {
            op.held = fields[3];
        }
        ops.push_back(std::move(op));
    }
    return ops;
}

struct Span {
    std::int64_t first;
    std::int64_t end;  // one past the last byte
};

// Whether the spans together hold every byte of [first, end).
bool covered(std::vector<Span> spans, std::int64_t first, std::int64_t end) {
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.first < b.first; });
    for (const Span& span : spans) {
        if (span.first > first) {
            break;
        }
        first = std::max(first, span.end);
    }
    return first >= end;
}

// What the operations of one download's files show, in their order: fails the test where the
// metadata names bytes that no sync had covered, or where the file is renamed to its own name
// before all of its bytes were synced. Returns the number of metadata saves that named bytes.
int check_order(const std::vector<FileOp>& ops, const std::string& name, std::int64_t size) {
    // The part file's writes by their line, and what the part file's last sync covers.
    std::vector<std::pair<std::size_t, Span>> part_writes;
    std::vector<Span> part_synced;
    std::size_t tmp_written = 0;  // one past the line of the metadata copy's last write
    bool tmp_synced = false;
    int saves_naming_bytes = 0;
    bool named_complete = false;
    for (std::size_t line = 0; line < ops.size(); ++line) {
        const FileOp& op = ops[line];
        if (op.kind == "pwrite" && op.name == name + ".orvexpart") {
            part_writes.push_back({line, {op.offset, op.offset + op.length}});
        } else if (op.kind == "sync" && op.name == name + ".orvexpart") {
            part_synced.clear();
            for (const auto& [written, span] : part_writes) {
                if (static_cast<std::int64_t>(written) < op.covers) {
                    part_synced.push_back(span);
                }
            }
        } else if (op.kind == "pwrite" && op.name == name + ".orvexmeta.tmp") {
            tmp_written = line + 1;
            tmp_synced = false;
        } else if (op.kind == "sync" && op.name == name + ".orvexmeta.tmp") {
            tmp_synced = op.covers >= static_cast<std::int64_t>(tmp_written);
        } else if (op.kind == "rename" && op.name == name + ".orvexmeta.tmp") {
            EXPECT_TRUE(tmp_synced) << "line " << line << ": the metadata renamed unsynced";
            const auto state = nlohmann::json::parse(op.held, nullptr, false);
            if (!state.is_object()) {
                ADD_FAILURE() << "line " << line << ": " << op.held;
                continue;
            }
            bool names_bytes = false;
            for (const auto& chunk : state["chunks"]) {
                const std::int64_t start = chunk[0].get<std::int64_t>();
                const std::int64_t pos = chunk[2].get<std::int64_t>();
                names_bytes = names_bytes || pos > start;
                EXPECT_TRUE(covered(part_synced, start, pos))
                    << "line " << line << ": the metadata names bytes " << start << "-" << pos
                    << " that were not synced";
            }
            saves_naming_bytes += names_bytes ? 1 : 0;
        } else if (op.kind == "rename" && op.name == name + ".orvexpart") {
            named_complete = true;
            EXPECT_TRUE(covered(part_synced, 0, size))
                << "line " << line << ": the file was named complete before its bytes were synced";
        }
    }
    EXPECT_TRUE(named_complete) << "no rename of " << name << ".orvexpart";
    return saves_naming_bytes;
}

TEST_F(GetTest, MetadataNamesOnlySyncedBytesAndTheFileGetsItsNameOnlyOnceSynced) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The sanitizers' runtime wants to be loaded first; here it comes second, which is harmless.
    test::ScopedEnv asan_order("ASAN_OPTIONS",
                               std::string(asan ? asan : "") + ":verify_asan_link_order=0");
    test::ScopedEnv preload("LD_PRELOAD", ORVEX_FILE_OPS_RECORDER);
    const struct {
        const char* name;
        bool ranges;
        std::int64_t size;
        std::int64_t bytes_per_second;
        int least_saves;  // of metadata that names bytes
    } cases[] = {
        // Some seconds of transfer: several saves of the metadata while it runs.
        {"ranged.bin", true, 4 * 1048576, 256 * 1024, 2},
        // No metadata: only the sync before the rename stands between a crash and a file of
        // its final name with holes.
        {"single.bin", false, 1048576, 0, 0},
    };
    for (const auto& c : cases) {
        FileOptions options;
        options.ranges = c.ranges;
        options.bytes_per_second = c.bytes_per_second;
        server.add_file(std::string("/") + c.name, c.size, 17, options);
        const std::string log = dir.file(std::string(c.name) + ".log");
        test::ScopedEnv record_to("ORVEX_FILE_OPS_LOG", log);

        ASSERT_EQ(run({"-q", "-x", "4", "-o", c.name, server.url(std::string("/") + c.name)}), 0)
            << c.name << ": " << err_text();
        EXPECT_EQ(sha256_file(dir.file(c.name)), test::content_sha256(c.size, 17)) << c.name;
        const std::vector<FileOp> ops = read_ops(log);
        ASSERT_FALSE(ops.empty()) << c.name << ": nothing recorded";
        SCOPED_TRACE(c.name);
        EXPECT_GE(check_order(ops, c.name, c.size), c.least_saves);
    }
}

}  // namespace
}  // namespace orvex
