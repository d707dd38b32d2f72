// Runs the zelko program headless on bundles made by the test and reads its
// log: the init steps in order, the start script, configuration cases and
// failures with their exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/io/update_protocol.h"
#include "foundation/codec/codec.h"
#include "foundation/codec/freeimage_codec.h"
#include "foundation/codec/image_data.h"
#include "support/http_peer.h"
#include "support/app_bundle.h"
#include "support/temp_dir.h"
#include "support/zlib_text.h"

namespace {

using zelko::test::binary_dir;
using zelko::test::expect_in_order;
using zelko::test::run_result;
using zelko::test::source_dir;
using zelko::test::test_bundle;

}  // namespace

TEST(zelko_run, init_runs_in_its_fixed_order_and_the_start_script_runs) {
  test_bundle b("kxlog('test: start script ran with ' .. get_app():getPlatform())\n");
  run_result r = b.run();
  EXPECT_EQ(r.status, 0) << r.output;
  // Folder mounts log "device=<folder> url=<folder>"; the downloaded copy
  // (Documents' tmp) comes before the bundle's in every mount.
  auto folder = [](const std::string& path) { return "device=" + path + " url=" + path + "\n"; };
  const std::string docs = b.documents() + "/tmp", bundle = b.bundle();
  expect_in_order(r.output, {
                                "[run] headless",
                                "EGL [display]: ",
                                "pApp init: create mgr",
                                folder(docs),
                                folder(docs + "/etc"),
                                folder(bundle + "/etc"),
                                "file=config.json",
                                folder(docs + "/home/script"),
                                "mount script64",
                                folder(docs + "/resource/font"),
                                folder(docs + "/home/shader"),
                                "pApp init: load cfg",
                                "pApp init: create collect host",
                                "pApp init: init collect host 0",
                                "pApp init: init collect host ",
                                "build fingerprint: GCC ",
                                "pApp init: create script host",
                                "pApp init: start asynload",
                                folder(bundle),
                                folder(bundle + "/resource/font"),
                                folder(bundle + "/config"),
                                "[set_application_id] id: (none), channel: ios_appstore",
                                "test: start script ran with ios",
                                "run script: 1\nsuccess",
                                "no main window: frame steps skipped",
                                "al_exit, wait remain task",
                            });
  EXPECT_EQ(r.output.find("flash"), std::string::npos);
  // This start script makes no main window: every frame step is skipped,
  // and said once.
  size_t first = r.output.find("no main window");
  EXPECT_EQ(r.output.find("no main window", first + 1), std::string::npos) << r.output;
}

TEST(zelko_run, a_script_that_ends_the_process_stops_the_loader_first) {
  test_bundle b("kxlog('test: leaving')\nos.exit(0)\nkxlog('test: never')\n");
  // The process ends inside the start script, with no teardown: what init
  // made is still held when it goes, which the leak checker of a sanitizer
  // build would count; that check is off for this one run.
  run_result r = b.run("", "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\"");
  EXPECT_EQ(r.status, 0) << r.output;
  expect_in_order(r.output, {"pApp init: start asynload", "test: leaving", "al_exit, wait remain task",
                             "al_exit, process remain task"});
  EXPECT_EQ(r.output.find("test: never"), std::string::npos) << r.output;
}

TEST(zelko_run, configuration_cases) {
  // orientation and font answer through the scripts' view of the app; the
  // start script comes from the environment's override of global.start.
  const char* probe =
      "kxlog('test: orientation ' .. get_app():getConfig():getConfigStr('global', 'orientation', '-'))\n";
  // Fonts: with a broken "DroidSansFallback.ttf" the face made from it fails
  // with a log line naming the face, so the lines show which file "Droid"
  // came from ("{bundle}" stands for the bundle's folder).
  const std::string fallback_failed = ". Heiti({bundle}/resource/font/DroidSansFallback.ttf)";
  const std::string droid_from_fallback = ". Droid({bundle}/resource/font/DroidSansFallback.ttf)";
  struct config_case {
    std::string global;
    std::string env;
    std::vector<std::string> want;
    std::vector<std::string> absent = {};
    bool broken_fallback_font = false;
  } cases[] = {
      {", \"orientation\": \"portrait\"", "", {"test: orientation portrait"}},
      {", \"orientation\": \"Portrait\"", "", {"test: orientation Portrait"}},
      {"", "global_start=script:other.lua", {"test: other start", "run script: 1\nsuccess"}},
      {", \"xv_key\": \"0123456789ABCDEF0123456789ABCDEF\", \"channel\": \"ch1\"", "",
       {"[set_application_id] id: ****(32 chars), channel: ch1", "channelId: ch1",
        "[start] key ****(32 chars), channel ch1"}},
      {"", "", {fallback_failed, "run script: 1\nsuccess"}, {". Droid("}, true},
      {", \"font\": \"simple\"", "", {fallback_failed, droid_from_fallback, "run script: 1\nsuccess"}, {}, true},
      {", \"font\": \"Complex\"", "", {fallback_failed, droid_from_fallback}, {}, true},
  };
  for (const auto& c : cases) {
    test_bundle b(probe, c.global);
    if (c.broken_fallback_font) b.write("resource/font/DroidSansFallback.ttf", "not a font");
    run_result r = b.run("", c.env);
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> want;
    for (std::string w : c.want) {
      size_t at = w.find("{bundle}");
      if (at != std::string::npos) w.replace(at, 8, b.bundle());
      want.push_back(w);
    }
    expect_in_order(r.output, want);
    for (const auto& a : c.absent) EXPECT_EQ(r.output.find(a), std::string::npos) << a << "\n" << r.output;
    EXPECT_EQ(r.output.find("0123456789ABCDEF"), std::string::npos) << "the analytics key was logged";
  }
}

TEST(zelko_run, the_configured_update_server_drives_an_update) {
  zelko::test::http_peer peer;
  const std::string a = "kxlog('test: downloaded a.lua')\n";
  peer.put("/static/etc/version.ini", "{\"version\":\"1.3.0\"}");
  peer.put("/static/etc/files.z", zelko::test::zlib_compress("[[\"a.lua\",0,\"" + zelko::update::md5_hex(a.data(), a.size()) +
                                          "\"],[\"b.png\",0,\"d-b\"]]"));
  peer.put("/static/a.lua", a);

  test_bundle b(R"(
agent = zelko.pUpdateAgent.instance()
kxlog('test: client ' .. agent:getClientVersion())
function agent:onCheckUpdateDone(code)
  kxlog('test: check ' .. code)
  if code == 1 then agent:updateFile('a.lua') else agent:updateDone() end
end
function agent:onUpdateFileDone(name, code)
  kxlog('test: file ' .. name .. ' ' .. code)
  agent:updateDone()
  kxlog('test: now ' .. agent:getClientVersion())
end
agent:checkUpdate()
)",
                ", \"urlroot\": " + zelko::test::json_quote(peer.url("/static")) +
                    ", \"urlzip_arch64\": " + zelko::test::json_quote(peer.url("/get_zip_files")) +
                    ", \"urlhost\": \"127.0.0.1\"");
  b.write("etc/version.ini", "{\"version\":\"1.2.0\"}");
  b.write("etc/files", "[[\"a.lua\",0,\"old\"],[\"b.png\",0,\"d-b\"]]");

  // Paced like a display, so the loader's transfers finish within the run.
  run_result r = b.run("", "", "--frames 120");
  EXPECT_EQ(r.status, 0) << r.output;
  expect_in_order(r.output, {"url root: " + peer.url("/static") + "\n url zip: " + peer.url("/get_zip_files"),
                             "test: client 1.2.0", "run script: 1\nsuccess", "test: check 1", "test: file a.lua 0",
                             "test: now 1.3.0"});
  EXPECT_EQ(r.output.find("not configured"), std::string::npos) << r.output;
  EXPECT_EQ(test_bundle::read(b.documents() + "/tmp/a.lua"), a);
  EXPECT_EQ(test_bundle::read(b.documents() + "/tmp/etc/version.ini"), "{\"version\":\"1.3.0\"}");
  EXPECT_EQ(peer.requests("/static/etc/version.ini").size(), 1u);
  EXPECT_EQ(peer.requests("/static/a.lua").size(), 1u);

  // The next start sees the downloaded state through its mounts: nothing
  // more to fetch.
  r = b.run("", "", "--frames 120");
  EXPECT_EQ(r.status, 0) << r.output;
  expect_in_order(r.output, {"test: client 1.3.0", "test: check 0"});
  EXPECT_EQ(peer.requests("/static/etc/version.ini").size(), 2u);
  EXPECT_EQ(peer.requests("/static/etc/files.z").size(), 1u);
}

TEST(zelko_run, failures_exit_non_zero_with_a_reason) {
  {
    test_bundle b("kxlog('never')\n", "");
    run_result r = b.run("", "global_collect=flash");
    EXPECT_NE(r.status, 0);
    expect_in_order(r.output, {"pApp init: init collect host 0", "CRASH", "create collect host failed!"});
  }
  {
    // No EGL driver: what the display's bring-up found is said before the
    // program gives up, as the main thread's own attempt would say it.
    test_bundle b("kxlog('never')\n");
    run_result r = b.run("", "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/egl_vendor.json");
    EXPECT_EQ(r.status, 1);
    expect_in_order(r.output, {"[run] headless", "EGL [display]: no display could be initialised",
                               "zelko: no native window could be made"});
    EXPECT_EQ(r.output.find("never"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("pApp init"), std::string::npos) << r.output;
  }
  {
    test_bundle b("this is not lua\n");
    run_result r = b.run();
    EXPECT_EQ(r.status, 1);
    expect_in_order(r.output, {"script error:", "run script: 0\nsuccess", "zelko: the start script"});
  }
  {
    test_bundle b("kxlog('x')\n");
    run_result r = b.run("", "global_start=script:missing.lua");
    EXPECT_EQ(r.status, 1);
    expect_in_order(r.output, {"run script: 0\nsuccess", "zelko: "});
  }
  {
    test_bundle b("kxlog('x')\n");
    run_result r = b.run("--frames 0");
    EXPECT_EQ(r.status, 1);
    expect_in_order(r.output, {"zelko: --frames expects a whole number from 1, not '0'"});
    r = b.run("--input /nonexistent/replay.txt");
    EXPECT_EQ(r.status, 1);
    expect_in_order(r.output, {"zelko: input /nonexistent/replay.txt: cannot read"});
  }
}

TEST(zelko_run, replay_drives_the_lifecycle_hooks_and_a_screenshot_is_written) {
  test_bundle b(
      "app = get_app()  -- a global: the callbacks live in its wrapper\n"
      "function app:onEnterBackground() kxlog('test: background at ' .. app:getCurrentFrame()) end\n"
      "function app:onEnterForeground() kxlog('test: foreground at ' .. app:getCurrentFrame()) end\n"
      "function app:onMemoryLow() kxlog('test: memory low') end\n"
      "local nets = 0\n"
      "function app:netUpdate(e) nets = nets + 1; if nets == 3 then kxlog('test: net ' .. e) end end\n");
  zelko::test::temp_dir d;
  d.write("in.txt", "# refresh event\n4 background\n10 foreground\n11 memory_low\n20 quit\n");
  std::string shot = d.file("shot.png");
  run_result r = b.run("--frames 100 --input " + d.file("in.txt") + " --screenshot " + shot);
  EXPECT_EQ(r.status, 0) << r.output;
  // Refreshes 0-3 ran two logic steps; the background stops the drive.
  expect_in_order(r.output, {"test: net 160", "test: background at 2", "test: foreground at 2",
                             "on low memory", "test: memory low", "screenshot written"});
  std::string png = test_bundle::read(shot);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST(zelko_run, the_application_api_as_the_start_script_sees_it) {
  test_bundle b(R"(
local function eq(a, b, what)
  if a ~= b then error(what .. ': expected ' .. tostring(b) .. ', got ' .. tostring(a), 2) end
end
local app = get_app()
eq(app, get_app(), 'get_app identity')
eq(app, zelko.world.pApp.instance(), 'instance is get_app')
eq(app:getPlatform(), 'ios', 'getPlatform')
eq(app:get_files_dir(), '', 'get_files_dir')
eq(app:getConfig(), app:getConfig(), 'getConfig identity')
eq(app:getCurrentFrame(), 0, 'frame before the first step')
eq(syswnd_save(nil), true, 'syswnd_save')
eq(math.floor(atanEx(0, 1) * 1000 + 0.5), math.floor(math.pi / 2 * 1000 + 0.5), 'atanEx')
kxlog('test: literal %d %s')
kxlog(42)
app:loginSuccess()
app:registerSuccess()
app:setAlphaBetaLocale(true)
eq(type(app:getIOServer()), 'table', 'getIOServer')

-- Payment: a script-made object answers "not support" through its own hooks.
local pay = zelko.pPayment()
local got = {}
function pay:onGetProductInfo(s, c, m) got[#got + 1] = s .. ' ' .. c .. ' ' .. m end
function pay:onPayProductFinish(s, c, m, r) got[#got + 1] = s .. ' ' .. c .. ' ' .. m .. ' [' .. r .. ']' end
eq(pay:reqProductInfos('a,b'), -1, 'reqProductInfos')
eq(pay:payProduct('p1', 600, 1, 'x'), -1, 'payProduct')
eq(got[1], '-1 -1 not support', 'onGetProductInfo ran first')
eq(got[2], '-1 -1 not support []', 'onPayProductFinish')
eq(pay:canMakePurchase(), true, 'canMakePurchase')
eq(pay:getProductInfo('p1'), nil, 'getProductInfo')
pay:recordPurchase('p1', 6.0, 'USD', 'x')
local platform = zelko.pPayment.newPayment()
eq(platform ~= nil, true, 'newPayment')
eq(zelko.pPayment.newPayment(), platform, 'newPayment keeps one object')

-- The logic interval setters.
app:setGameSpeedUp(true)
app:setFpsScale(0)   -- ignored
app:setFpsScale(-3)  -- ignored
app:setRenderInterval(333)
kxlog('test: api ok')
)");
  run_result r = b.run();
  EXPECT_EQ(r.status, 0) << r.output;
  expect_in_order(r.output, {"script|", "test: literal %d %s", "script|", "42", "setFpsScale 0 ignored",
                             "setFpsScale -3 ignored", "test: api ok", "run script: 1\nsuccess"});
  EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

TEST(zelko_run, a_logic_step_runs_the_timers_before_the_frame_and_the_network_step_after) {
  test_bundle b(R"(
app = get_app()  -- a global: the callbacks live in its wrapper
local t = class(zelko.s_timer)()
function t:on_tick() kxlog('test: tick at ' .. app:getCurrentFrame()); self:activate(1) end
t:activate(1)
keep_timer = t
local nets = 0
function app:netUpdate(e)
  nets = nets + 1
  if nets <= 4 then kxlog('test: net ' .. nets .. ' at ' .. app:getCurrentFrame() .. ' elapsed ' .. e) end
end
)");
  run_result r = b.run("--frames 6");
  EXPECT_EQ(r.status, 0) << r.output;
  // Refresh 1 has no logic step; refresh 2's step ticks the timer before
  // the frame counter rises, and the network step follows the logic step.
  expect_in_order(r.output, {"test: net 1 at 0 elapsed 0", "test: tick at 0", "test: net 2 at 1 elapsed 160",
                             "test: net 3 at 1 elapsed 160", "test: tick at 1", "test: net 4 at 2 elapsed 160"});
}

TEST(zelko_run, channel_login_and_payments_reach_the_start_script) {
  test_bundle b(R"(
app = get_app()  -- a global: the callbacks live in its wrapper
local pay = zelko.pPayment.newPayment()
local n = 0
function app:onSDKLogin(ok, t1, t2, t3, t4, t5, t6, dev)
  kxlog('test: login ' .. tostring(ok) .. ' [' .. t1 .. '|' .. t2 .. '|' .. t3 .. '|' .. t4 .. '|' .. t5 .. '|' .. t6 .. ']')
end
function app:onSDKPayOrderFinish(ok, order, pid)
  n = n + 1
  kxlog('test: pay ' .. n .. ' ' .. tostring(ok) .. ' ' .. pid .. ' ' .. order)
  if n == 1 then kxlog('test: again ' .. pay:payProduct('gem300', 1, 1, '')) end
end
zelko.sys.submitRoleInfo('r9', 'Ann', 3, 7, 'North')
kxlog('test: isSDKPay ' .. tostring(zelko.sys.isSDKPay()))
kxlog('test: showLogin ' .. tostring(zelko.sys.showLoginWindow(nil)))
kxlog('test: first ' .. pay:payProduct('gem60', 600, 1, 'x'))
kxlog('test: while open ' .. pay:payProduct('gem60', 600, 1, 'x'))
zelko.sys.navigateUpdate('javascript:alert(1)')
zelko.sys.navigateUpdate('https://example.com/update')
)");
  b.write_document("channel_sdk.json", R"({
    "login": {"result": "success", "values": ["u77", "tok-secret", "sess-secret"]},
    "payments": ["success", "failure"]
  })");
  run_result r = b.run();
  EXPECT_EQ(r.status, 0) << r.output;
  expect_in_order(r.output, {"test: isSDKPay true", "test: showLogin true", "serverId=7 pid=gem60 orderId=r9",
                             "money 6.00, server 7, product gem60, attach r9_gem60", "test: first 0",
                             "sdk pay product", "refused: the payment for gem60 is still open",
                             "test: while open -1", "[javascript:alert(1)] refused",
                             "[https://example.com/update] recorded"});
  // Answers arrive on later refreshes, in the order asked.
  expect_in_order(r.output, {"test: while open -1", "test: login true [ios_appstore||tok-secret|sess-secret|u77|]",
                             "test: pay 1 true gem60 r9", "money 0.01", "test: again 0",
                             "test: pay 2 false gem300 r9"});
  // Login values stay out of the engine's own log lines.
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("test: login") != std::string::npos) continue;
    EXPECT_EQ(line.find("tok-secret"), std::string::npos) << line;
    EXPECT_EQ(line.find("sess-secret"), std::string::npos) << line;
  }
  // Two payments, two different order ids.
  std::vector<std::string> ids;
  for (size_t at = 0; (at = r.output.find("orderId=", at)) != std::string::npos; at += 8) {
    ids.push_back(r.output.substr(at + 8, r.output.find(' ', at) - at - 8));
  }
  ASSERT_GE(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
}

namespace {

// The RGBA pixel at (x, y) of a PNG file (x, y from the top left).
uint32_t png_pixel(const std::string& png, int x, int y, int* width = nullptr) {
  zelko::render::freeimage_codec::registerCodecs();
  zelko::render::codec* c = zelko::render::codec::find("png");
  uint32_t out = 0;
  if (c) {
    zelko::render::image_data img = c->decode(png.data(), static_cast<int>(png.size()), false);
    if (img.data && x < static_cast<int>(img.width) && y < static_cast<int>(img.height)) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(img.data->getData()) + y * img.pitch + x * 4;
      out = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
      if (width) *width = static_cast<int>(img.width);
    }
  }
  zelko::render::freeimage_codec::unregisterCodecs();
  return out;
}

// A world in the main window with a panel and a button inside it; the
// listeners log what they receive.
const char* k_scene_start = R"(
local W = zelko.world
world = W.pWorld()
win = W.widget()
function win:onResize(w, h) kxlog('test: resize ' .. w .. 'x' .. h) end
function win:onInitDone(ok) kxlog('test: init done ' .. tostring(ok)) end
kxlog('test: create ' .. tostring(win:create(0, 0, nil)))
win:setContext(world)
kxlog('test: root ' .. world:getRoot():getWidth() .. 'x' .. world:getRoot():getHeight())
local ui = world:getUIRoot()
panel = W.pObject()
panel:setSize(400, 300)
panel:setPosition(100, 100)
ui:addChild(panel)
button = W.pObject()
button:setSize(100, 50)
button:setPosition(50, 50)
panel:addChild(button)
local L = class(W.pEventListener)
function L:onEvent(e)
  kxlog('test: ' .. self.name .. ' ' .. e:code() .. ' at ' .. math.floor(e:x()) .. ',' .. math.floor(e:y()))
end
local function listen(node, name, code)
  local l = L.new()
  l.name = name
  node:addListener(code, l)
end
listen(button, 'button', zelko.ec_mouse_left_down)
listen(button, 'button', zelko.ec_mouse_click)
listen(panel, 'panel', zelko.ec_mouse_left_up)
listen(panel, 'panel', zelko.ec_mouse_left_down)
)";

}  // namespace

TEST(zelko_run, a_world_in_the_main_window_draws_black_and_gets_the_touches) {
  test_bundle b(k_scene_start);
  zelko::test::temp_dir d;
  // Screen 1334x750 fits the design 1366x768 (scale 0.9765625): the button
  // spans design 150..250 x 150..200, screen 146..244 x 146..195.
  d.write("in.txt", "10 touch down 1 190 170\n20 touch up 1 190 170\n30 touch down 2 20 20\n31 touch up 2 20 20\n");
  std::string shot = d.file("shot.png");
  run_result r = b.run("--frames 60 --input " + d.file("in.txt") + " --screenshot " + shot, "",
                       "--fast --frames 60");
  EXPECT_EQ(r.status, 0) << r.output;
  expect_in_order(r.output, {"test: resize 1366x768", "test: init done true", "test: create true",
                             "test: root 1366x768",
                             // down stops at the button (it has listeners); positions are local
                             "test: button 109 at 44,24",
                             // the release: the click first, then the up bubbles to the panel
                             "test: button 111 at 44,24", "test: panel 110 at 94,74",
                             "screenshot written"});
  EXPECT_EQ(r.output.find("test: panel 109"), std::string::npos) << r.output;
  // A touch over nothing of the interface reaches no listener.
  EXPECT_EQ(r.output.find(" at -"), std::string::npos) << r.output;
  int width = 0;
  std::string png = test_bundle::read(shot);
  EXPECT_EQ(png_pixel(png, 667, 375, &width), 0xFF000000u);  // the world's clear, not magenta
  EXPECT_EQ(width, 1334);
}

// The shell logs its first presented frame once a frame has been presented:
// the first logic step, which draws it, comes on the second refresh, so one
// refresh presents nothing and two present the first frame.
TEST(zelko_run, the_first_frame_is_logged_when_it_has_been_presented) {
  test_bundle b(k_scene_start);
  run_result one = b.run("", "", "--fast --frames 1");
  EXPECT_EQ(one.status, 0) << one.output;
  EXPECT_EQ(one.output.find("first frame presented"), std::string::npos) << one.output;
  run_result two = b.run("", "", "--fast --frames 2");
  EXPECT_EQ(two.status, 0) << two.output;
  expect_in_order(two.output, {"test: create true", "[refresh 1] first frame presented"});
}
