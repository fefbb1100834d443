// The records of the accounts module: accounts, their sessions, and the
// kinds of mailed token.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace mellora {

struct Account {
  std::string id;
  std::string username;
  std::string email;       // as given at registration, trimmed
  std::string email_norm;  // lower-cased; unique
  std::string password_hash;
  std::optional<std::string> email_verified_at;
  std::string created_at;
  nlohmann::json editor_preferences = nlohmann::json::object();
  nlohmann::json session_preferences = nlohmann::json::object();
};

struct SessionRecord {
  std::string id;
  std::string account_id;
  std::string device_label;
  std::string client_platform;
  std::string created_at;
  std::string expires_at;
};

enum class EmailTokenKind { kVerifyEmail, kResetPassword };

}  // namespace mellora
