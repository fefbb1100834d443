#include "attachments/attachment_routes.h"

#include "app/route_kit.h"
#include "attachments/attachment_names.h"
#include "core/text.h"

#include <iostream>
#include <memory>
#include <stdexcept>

namespace mellora {

using http::Request;
using http::Response;
using nlohmann::json;

namespace attachments {

json attachment_json(const AttachmentRecord& r) {
  return {{"id", r.id},
          {"note_id", r.note_id ? json(*r.note_id) : json(nullptr)},
          {"created_at", r.created_at},
          {"filename", r.filename},
          {"content_type", r.content_type},
          {"size", r.size}};
}

namespace {

// Whether an If-None-Match list names `etag` (weak forms and "*" included).
bool etag_matches(const std::string& header, const std::string& etag) {
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(',', at);
    if (end == std::string::npos) end = header.size();
    std::string tag = header.substr(at, end - at);
    const auto first = tag.find_first_not_of(" \t");
    const auto last = tag.find_last_not_of(" \t");
    tag = first == std::string::npos ? "" : tag.substr(first, last - first + 1);
    if (tag.rfind("W/", 0) == 0) tag.erase(0, 2);
    if (tag == "*" || tag == etag) return true;
    at = end + 1;
  }
  return false;
}

constexpr const char* kNotFound = "附件不存在。";

// The extension of a type, for naming a pasted image that came without a name.
std::string image_extension(const std::string& type) {
  if (type == "image/png") return "png";
  if (type == "image/jpeg") return "jpg";
  if (type == "image/gif") return "gif";
  return "webp";
}

class Routes {
 public:
  Routes(AppContext& ctx, std::unique_ptr<AttachmentStore> store) : ctx_(ctx), store_(std::move(store)) {}

  Reply upload(const Authed& who, Request& req) {
    // Uploads add rows the purge looks after: its due run goes first.
    if (ctx_.maintenance) ctx_.maintenance->run_due();

    std::string upload_id = ascii_lower(req.param("uploadId"));
    if (!is_uuid(upload_id)) return Status::Invalid("上传标识无效。");

    // A repeated upload id answers the attachment stored the first time (see stage()).
    if (req.body.empty()) return Status::Invalid("不能添加空文件。");
    if (req.body.size() > kMaxAttachmentBytes) return Status::TooLarge("单个附件不能超过 20 MiB。");

    std::string type = normalize_type(req.header("content-type").value_or(""));
    if (type.empty()) return Status::Unsupported("附件类型无效。");

    std::string filename;
    auto header_name = req.header("x-file-name");
    if (header_name) {
      auto decoded = decode_header_name(*header_name);
      if (!decoded) return Status::Invalid("文件名无效。");
      filename = clean_file_name(*decoded);
      std::string extension = file_extension(filename);
      if (!table_type(extension).empty()) {
        if (!type_fits_extension(extension, type)) return Status::Unsupported("文件扩展名与文件类型不匹配。");
      } else if (type != "application/octet-stream") {
        // Unknown extensions are stored as plain bytes: nothing a client claims about
        // them changes how they are served.
        type = "application/octet-stream";
      }
    } else {
      if (!is_pasted_image_type(type)) return Status::Unsupported("仅支持粘贴 PNG、JPEG、GIF 或 WebP 图片。");
      filename = "image." + image_extension(type);
    }

    NewUpload upload{upload_id, filename, type, req.body, ctx_.now_iso()};
    auto staged = store_->stage(who.account.id, upload);
    if (!staged) return staged.status();
    const auto& [record, created] = *staged;
    json answer = attachment_json(record);
    answer["url"] = "/api/attachments/" + record.id;
    return Response::json(created ? 201 : 200, answer);
  }

  Reply download(const Authed& who, Request& req) {
    std::string id = ascii_lower(req.param("id"));
    if (!is_uuid(id)) return Status::NotFound(kNotFound);
    auto file = store_->read(who.account.id, id);
    if (!file) return file.status();

    // The bytes under an attachment id never change, so the id is the
    // validator. The browser may keep a private copy but asks each time
    // (no-cache): a reader still passes the owner check above before it is
    // told its copy is current.
    const std::string etag = "\"" + id + "\"";
    if (auto wanted = req.header("if-none-match"); wanted && etag_matches(*wanted, etag)) {
      Response unchanged;
      unchanged.status = 304;
      unchanged.content_type.clear();
      unchanged.header("ETag", etag);
      unchanged.header("Cache-Control", "private, no-cache");
      return unchanged;
    }

    Response res;
    res.status = 200;
    res.content_type = file->record.content_type;
    res.header("ETag", etag);
    res.header("Cache-Control", "private, no-cache");
    res.body = std::move(file->bytes);
    // A PDF opened by its address would run in the browser's viewer, scripts
    // included: it is offered as a download (the in-app preview reads the
    // bytes itself).
    bool inline_ok = is_inline_safe_type(file->record.content_type) && file->record.content_type != "application/pdf";
    res.header("Content-Disposition", content_disposition(file->record.filename, inline_ok));
    // The desktop and share pages read the file name across origins.
    res.header("Access-Control-Expose-Headers", "Content-Disposition");
    // Whatever is opened directly gets no script, plugin or form of its own.
    res.header("Content-Security-Policy",
               "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; sandbox");
    return res;
  }

  // Drops uploads no note has referred to for the grace period; run by the
  // maintenance schedule.
  void purge(Clock::TimePoint now) {
    auto cutoff = iso_time(now - std::chrono::hours(24 * kUnreferencedGraceDays));
    auto purged = store_->purge_unreferenced(cutoff, iso_time(now));
    if (!purged) {
      std::cerr << "attachment purge failed: " << purged.status().message() << std::endl;
    } else if (purged->deleted > 0 || purged->relinked > 0) {
      std::cout << "attachments: purged " << purged->deleted << " unreferenced uploads, tied " << purged->relinked
                << " to their notes" << std::endl;
    }
  }

 private:
  AppContext& ctx_;
  std::unique_ptr<AttachmentStore> store_;
};

}  // namespace
}  // namespace attachments

void register_attachment_routes(http::Router& router, AppContext& ctx) {
  if (!ctx.pool) throw std::runtime_error("attachments need the SQLite store");
  auto store = attachments::AttachmentStore::open(ctx.pool);
  if (!store) throw std::runtime_error("cannot open the attachment store: " + store.status().message());
  auto routes = std::make_shared<attachments::Routes>(ctx, std::move(*store));
  if (ctx.maintenance)
    ctx.maintenance->add("unreferenced uploads", [routes](Clock::TimePoint now) { routes->purge(now); });

  http::RouteOptions upload_options;
  upload_options.body_limit = attachments::kMaxAttachmentBytes;
  upload_options.raw_body = true;
  add_signed_in_route(
      router, ctx, "PUT", "/api/attachments/staging/{uploadId}",
      [routes](const Authed& who, Request& req) { return routes->upload(who, req); }, upload_options);
  add_signed_in_route(router, ctx, "GET", "/api/attachments/{id}",
                      [routes](const Authed& who, Request& req) { return routes->download(who, req); });
}

}  // namespace mellora
