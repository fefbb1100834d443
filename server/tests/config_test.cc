/*
 * Checks how the configuration is put together from command-line flags, environment variables and
 * defaults, and which input is refused. Tests fill a Sources value and call one of its parse
 * overloads, which hand it to parse_config. The last test goes on to finish_config, which fills in
 * values that depend on the port the server really got.
 */
#include "config.h"

#include <gtest/gtest.h>
#include <map>

namespace mellora {
namespace {

struct Sources {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  unsigned cores = 4;

  // The environment lookup tells an unset variable (nullopt) from an empty one (an empty string),
  // so parse_config itself decides what empty means. The lambda captures this, which is sound
  // because it is used only during the call.
  std::optional<Config> parse(std::string& message, bool& exit_ok) const {
    ConfigSources s;
    s.args = args;
    s.env = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    s.cores = cores;
    return parse_config(s, message, exit_ok);
  }
  // For input that should parse. A refusal is recorded as a failure with its message, and a
  // default Config is returned so that the test can run on without dereferencing nothing.
  Config parse() const {
    std::string message;
    bool exit_ok = false;
    auto c = parse(message, exit_ok);
    EXPECT_TRUE(c.has_value()) << message;
    return c.value_or(Config{});
  }
};

TEST(Config, Defaults) {
  Config c = Sources{}.parse();
  EXPECT_EQ(c.listen_host, "127.0.0.1");
  EXPECT_EQ(c.listen_port, 8080);
  EXPECT_EQ(c.data_dir, "data");
  EXPECT_EQ(c.database, "sqlite:data/mellora.db");
  EXPECT_EQ(c.public_origin, "");
  EXPECT_EQ(c.io_threads, 4u);
  EXPECT_EQ(c.workers, 8u);
  EXPECT_FALSE(c.test_mode);
  EXPECT_FALSE(c.test_clock_offset_file.has_value());
  // Four cores gave 8 workers above; one core gives 4, not 2, so plain doubling of the cores would
  // not pass.
  Sources one_core;
  one_core.cores = 1;
  EXPECT_EQ(one_core.parse().workers, 4u);
}

TEST(Config, FlagBeatsEnvironmentBeatsDefault) {
  Sources s;
  s.env = {{"MELLORA_DATA_DIR", "/env/data"}, {"MELLORA_LISTEN", "0.0.0.0:9000"}, {"MELLORA_WORKERS", ""}};
  Config from_env = s.parse();
  EXPECT_EQ(from_env.data_dir, "/env/data");
  EXPECT_EQ(from_env.database, "sqlite:/env/data/mellora.db");
  EXPECT_EQ(from_env.listen_host, "0.0.0.0");
  EXPECT_EQ(from_env.listen_port, 9000);
  EXPECT_EQ(from_env.workers, 8u);  // an empty variable counts as unset

  // The environment from above is still set, so these values show the flags winning. Both
  // spellings, "--flag value" and "--flag=value", are covered; an IPv6 host loses its brackets,
  // and port 0 is accepted.
  s.args = {"--data-dir", "/flag/data", "--listen=[::1]:0"};
  Config from_flags = s.parse();
  EXPECT_EQ(from_flags.data_dir, "/flag/data");
  EXPECT_EQ(from_flags.listen_host, "::1");
  EXPECT_EQ(from_flags.listen_port, 0);
}

TEST(Config, DatabaseIsSqliteOrPostgres) {
  for (const std::string url : {"sqlite:/srv/m.db", "postgres://mellora@db:5432/notes",
                                "postgresql://mellora:secret@db/notes?sslmode=require"}) {
    Sources s;
    s.args = {"--database", url};
    EXPECT_EQ(s.parse().database, url);
  }
}

TEST(Config, TrustedProxiesAreAList) {
  Sources s;
  // Spaces around items are trimmed and the empty item between the two commas is dropped, which
  // leaves three entries.
  s.env = {{"MELLORA_TRUSTED_PROXIES", " 10.0.0.0/8, ::1 ,,192.0.2.4"}};
  EXPECT_EQ(s.parse().trusted_proxies, (std::vector<std::string>{"10.0.0.0/8", "::1", "192.0.2.4"}));
  EXPECT_TRUE(Sources{}.parse().trusted_proxies.empty());
}

TEST(Config, OriginsAreNormalised) {
  Sources s;
  // The trailing slash goes, since a browser's Origin header has none and would not match
  // otherwise.
  s.args = {"--public-origin", "https://notes.example/", "--allowed-origins",
            " mellora://localhost , http://a.example:81/"};
  Config c = s.parse();
  EXPECT_EQ(c.public_origin, "https://notes.example");
  EXPECT_EQ(c.allowed_origins, (std::vector<std::string>{"mellora://localhost", "http://a.example:81"}));
}

TEST(Config, TestModeAndItsClockFileGoTogether) {
  Sources s;
  s.env = {{"MELLORA_TEST_CLOCK_OFFSET_FILE", "/tmp/offset"}};
  EXPECT_FALSE(s.parse().test_clock_offset_file.has_value());
  s.args = {"--test-mode"};
  EXPECT_EQ(s.parse().test_clock_offset_file, "/tmp/offset");
  // Clearing the flags leaves the environment variable as the only thing that can switch test mode
  // on.
  s.args = {};
  s.env["MELLORA_TEST_MODE"] = "1";
  EXPECT_TRUE(s.parse().test_mode);
}

TEST(Config, RefusesWhatItCannotUse) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string message_start;
  };
  const Case cases[] = {
      {{"--listen", "8080"}, {}, "invalid --listen"},
      {{}, {{"MELLORA_LISTEN", "host:70000"}}, "invalid --listen"},
      {{"--color"}, {}, "unknown flag: --color"},
      {{"--data-dir"}, {}, "flag needs a value: --data-dir"},
      {{"--database", "mysql://db/x"}, {}, "unsupported --database"},
      {{"--database", "mysql://root:hunter2@db/x"}, {}, "unsupported --database"},
      {{"--database", "/var/lib/mellora.db"}, {}, "unsupported --database"},
      {{"--public-origin", "mellora://localhost"}, {}, "invalid --public-origin"},
      {{"--public-origin", "https://a.example/path"}, {}, "invalid --public-origin"},
      {{"--allowed-origins", "https://a.example,ftp://b"}, {}, "invalid origin in --allowed-origins: ftp://b"},
      {{"--trusted-proxies", "10.0.0.1,proxy.example"}, {}, "invalid address in --trusted-proxies"},
      {{}, {{"MELLORA_TRUSTED_PROXIES", "10.0.0.0/33"}}, "invalid address in --trusted-proxies"},
      {{"--io-threads", "0"}, {}, "invalid --io-threads"},
      {{}, {{"MELLORA_WORKERS", "many"}}, "invalid --workers"},
  };
  for (const auto& c : cases) {
    Sources s;
    s.args = c.args;
    s.env = c.env;
    std::string message;
    // Starts as true so that the check below proves the refusal set it to false.
    bool exit_ok = true;
    EXPECT_FALSE(s.parse(message, exit_ok).has_value()) << c.message_start;
    EXPECT_FALSE(exit_ok) << c.message_start;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << message;
    // Messages may be printed or logged, so the password inside a refused database URL must not be
    // repeated in them.
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
  }
}

TEST(Config, HelpIsNotAnError) {
  Sources s;
  // Help wins even though an invalid --listen value comes before it.
  s.args = {"--listen", "bad", "--help"};
  std::string message;
  bool exit_ok = false;
  EXPECT_FALSE(s.parse(message, exit_ok).has_value());
  EXPECT_TRUE(exit_ok);
  EXPECT_EQ(message, kUsage);
}

TEST(Config, FinishedOnceThePortIsKnown) {
  struct Case {
    std::vector<std::string> args;
    unsigned short port;
    std::string public_origin;
    std::string mail_from;
  };
  // With port 0 the origin takes the port passed in, such as 41234, and an IPv6 host gets its
  // brackets back. A configured origin keeps its own port 8443 although 8080 is passed. The
  // default sender uses the origin's host without the port, and an explicit sender is left alone.
  const Case cases[] = {
      {{"--listen", "127.0.0.1:0"}, 41234, "http://127.0.0.1:41234", "Mellora <no-reply@127.0.0.1>"},
      {{"--listen", "[::1]:0"}, 5000, "http://[::1]:5000", "Mellora <no-reply@[::1]>"},
      {{"--public-origin", "https://notes.example:8443"},
       8080,
       "https://notes.example:8443",
       "Mellora <no-reply@notes.example>"},
      {{"--mail-from", "Notes <n@x.example>"}, 8080, "http://127.0.0.1:8080", "Notes <n@x.example>"},
  };
  for (const auto& c : cases) {
    Sources s;
    s.args = c.args;
    const Config finished = finish_config(s.parse(), c.port);
    EXPECT_EQ(finished.public_origin, c.public_origin);
    EXPECT_EQ(finished.mail_from, c.mail_from);
  }
}

}  // namespace
}  // namespace mellora
