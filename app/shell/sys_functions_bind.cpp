// Script table zelko.sys.
#include "app/shell/sys_functions.h"
#include "foundation/scripting/registration.h"

namespace zelko::sys {
namespace {

// Registers each script-facing function of the header under a script name equal to its C++ name;
// set_exit_handler and reset_role_account are declared there too but are not registered here, so
// only C++ code reaches them.
void bind_sys(script::registrar& r) {
  // The table key, the same text fill_sys_functions_slots passes to api.fill.
  const char* t = "zelko::sys";
  // Each static_fn names its function as a template argument and returns a registrar the next call
  // chains on; a new script function takes one link here and its declaration in the header.
  r.static_fn<&closeGame>(t, "closeGame")
      .static_fn<&logout>(t, "logout")
      .static_fn<&showUserCenter>(t, "showUserCenter")
      .static_fn<&restartGame>(t, "restartGame")
      .static_fn<&showLoginWindow>(t, "showLoginWindow")
      .static_fn<&isSDKLogin>(t, "isSDKLogin")
      .static_fn<&isSDKPay>(t, "isSDKPay")
      .static_fn<&isMixedSDKLogin>(t, "isMixedSDKLogin")
      .static_fn<&isGoogleplayBilling>(t, "isGoogleplayBilling")
      .static_fn<&initGoogleplaySkuDetail>(t, "initGoogleplaySkuDetail")
      .static_fn<&getSkuPrice>(t, "getSkuPrice")
      .static_fn<&showSdkToolBar>(t, "showSdkToolBar")
      .static_fn<&submitRoleInfo>(t, "submitRoleInfo")
      .static_fn<&onCreateRole>(t, "onCreateRole")
      .static_fn<&setChannelInfo>(t, "setChannelInfo")
      .static_fn<&setSDKUrlRoot>(t, "setSDKUrlRoot")
      .static_fn<&setNotification>(t, "setNotification")
      .static_fn<&setProductId>(t, "setProductId")
      .static_fn<&navigateUpdate>(t, "navigateUpdate")
      .static_fn<&getChannelId>(t, "getChannelId")
      .static_fn<&onRoleLevelUp>(t, "onRoleLevelUp")
      .static_fn<&onConsumeJade>(t, "onConsumeJade")
      .static_fn<&onGainJade>(t, "onGainJade")
      .static_fn<&onBeginCopy>(t, "onBeginCopy")
      .static_fn<&onFinishCopy>(t, "onFinishCopy")
      .static_fn<&onBeginGuide>(t, "onBeginGuide")
      .static_fn<&onFinishGuide>(t, "onFinishGuide")
      .static_fn<&turnOnPush>(t, "turnOnPush")
      .static_fn<&turnOffPush>(t, "turnOffPush")
      .static_fn<&getPushClientId>(t, "getPushClientId")
      .static_fn<&getPushDeviceToken>(t, "getPushDeviceToken")
      .static_fn<&onLoginResult>(t, "onLoginResult")
      .static_fn<&isWifiConnect>(t, "isWifiConnect")
      .static_fn<&isSupportSDKUserCenter>(t, "isSupportSDKUserCenter")
      .static_fn<&getCountry>(t, "getCountry")
      .static_fn<&getLanguage>(t, "getLanguage")
      .static_fn<&isArm64Arch>(t, "isArm64Arch")
      .static_fn<&getMuid>(t, "getMuid")
      .static_fn<&getMacAddr>(t, "getMacAddr")
      .static_fn<&getDeviceInfo>(t, "getDeviceInfo")
      .static_fn<&shareWeChat>(t, "shareWeChat")
      .static_fn<&hasWeChatInstalled>(t, "hasWeChatInstalled");
}

}  // namespace
}  // namespace zelko::sys

namespace zelko::shell {

// This file's registration slots; the subsystem's install function calls it.
void fill_sys_functions_slots(script::script_api& api) {
  // api.fill receives the key and bind_sys; bind_sys has internal linkage, so this call is the
  // only way the binder leaves this file.
  api.fill("zelko::sys", zelko::sys::bind_sys);
}

}  // namespace zelko::shell
