#pragma once
// A media server over the generated test media, with the documents the video tests read, that
// notes the process group of every yt-dlp that asks it for something, so that a test can check
// that none of them outlives its call.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "media_server.hpp"
#include "test_media.hpp"

namespace orvex::test {

class VideoServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server_ = std::make_unique<MediaServer>(media_dir());
        server_->on_request(server_hook());
        server_->add_document("/feed.xml", feed(), "application/rss+xml");
        server_->add_document(
            "/plain.html", "<html><head><title>Plain</title></head><body><p>text</p></body></html>",
            "text/html; charset=utf-8");
    }

    MediaServer& server() { return *server_; }

    // The request hook that notes the process groups; a test that sets its own hook calls it.
    std::function<void(const MediaServer::Request&)> server_hook() {
        return [this, base = server_->base_url()](const MediaServer::Request&) {
            for (pid_t pid : processes_mentioning(base + "/")) {
                const pid_t group = group_of(pid);
                std::lock_guard lock(mutex_);
                if (group > 0) {
                    groups_.insert(group);
                }
            }
        };
    }
    std::string url(const std::string& path) const { return server_->url(path); }

    // Every yt-dlp that made a request, and everything in its process group, has ended.
    void expect_no_process_left() {
        std::set<pid_t> groups;
        {
            std::lock_guard lock(mutex_);
            groups = groups_;
        }
        ASSERT_FALSE(groups.empty()) << "no yt-dlp process was seen";
        for (pid_t group : groups) {
            EXPECT_TRUE(live_members(group).empty()) << "process group " << group;
        }
        EXPECT_TRUE(processes_mentioning(server_->base_url() + "/").empty());
    }

  private:
    // An RSS feed of three enclosures; the second has no title, and an item without an
    // enclosure is no entry.
    std::string feed() const {
        return R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd"><channel>
<title>Test Channel</title><link>http://127.0.0.1/</link><description>d</description>
<item><title>First clip</title><enclosure url=")" +
               url("/clip.mp4?n=1") +
               R"(" type="video/mp4"/><itunes:duration>00:01:05</itunes:duration></item>
<item><enclosure url=")" +
               url("/clip.mp4?n=2") + R"(" type="video/mp4"/></item>
<item><title>No media</title></item>
<item><title>Third clip</title><enclosure url=")" +
               url("/clip.mp4?n=3") + R"(" type="video/mp4"/></item>
</channel></rss>)";
    }

    std::unique_ptr<MediaServer> server_;
    std::mutex mutex_;
    std::set<pid_t> groups_;
};

}  // namespace orvex::test
