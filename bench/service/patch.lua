-- PATCH /api/notes/{id}: each wrk thread (one connection each) edits its own
-- note and sends the revision the previous answer returned, so every
-- request is an accepted change (a durable transaction), never a 409.
dofile(os.getenv("BENCH_DIR") .. "/report.lua")

local index = 0
local base_setup = setup
function setup(thread)
  index = index + 1
  thread:set("note_index", index)
  base_setup(thread)
end

local note_id, rev, cookie

function init(args)
  local ids = {}
  for id in string.gmatch(os.getenv("NOTE_IDS"), "[^,]+") do table.insert(ids, id) end
  note_id = ids[note_index]
  rev = 1
  cookie = os.getenv("COOKIE")
end

function request()
  local body = string.format('{"expected_rev":%d,"completion_date":"2026-01-05","body_md":"edit %d of the note"}', rev, rev)
  return wrk.format("PATCH", "/api/notes/" .. note_id,
    {["Content-Type"] = "application/json", ["Cookie"] = cookie}, body)
end

function response(status, headers, body)
  if status == 200 then
    rev = tonumber(string.match(body, '"rev":(%d+)'))
  else
    non2xx = (non2xx or 0) + 1
  end
end
