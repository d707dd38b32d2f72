// The scripts' table zelko.sys: closing the game, the channel SDK bridge's
// login, payment and role calls, the game analytics service, device and
// locale information, and calls that other platforms answer and this one
// answers with constants. Plain functions; texts are UTF-8 and a null text
// argument (a script's nil) is taken as the empty text. Text results stay
// valid until the next call of the same function (the binding copies them
// at once); a null result reaches the script as nil.
// Main thread only.
#pragma once

namespace zelko::sys {

void closeGame();
void logout();
void showUserCenter();
void restartGame();
bool showLoginWindow(const char* unused);
bool isSDKLogin();
bool isSDKPay();
bool isMixedSDKLogin();
bool isGoogleplayBilling();
void initGoogleplaySkuDetail(const char* skus);
const char* getSkuPrice(const char* sku);
void showSdkToolBar(bool show);
void submitRoleInfo(const char* role_id, const char* role_name, int level, int zone_id,
                    const char* zone_name);
void onCreateRole(const char* role_id, const char* role_name, int level, int zone_id,
                  const char* zone_name);
void setChannelInfo(const char* a, const char* b);
void setSDKUrlRoot(const char* url);
void setNotification(const char* a, const char* b, const char* c, int d);
void setProductId(const char* id, int value);
void navigateUpdate(const char* url);
const char* getChannelId();
void onRoleLevelUp(int value, int level);
void onConsumeJade(const char* item, int count, int price);
void onGainJade(const char* reason, int amount);
void onBeginCopy(const char* mission);
void onFinishCopy(const char* mission, bool success);
void onBeginGuide(const char* mission);
void onFinishGuide(const char* mission);
void turnOnPush();
void turnOffPush();
const char* getPushClientId();
const char* getPushDeviceToken();
void onLoginResult(bool ok);
bool isWifiConnect();
bool isSupportSDKUserCenter();
const char* getCountry();
const char* getLanguage();
bool isArm64Arch();
const char* getMuid();
const char* getMacAddr();
const char* getDeviceInfo();
void shareWeChat(int type, const char* title, const char* text, const char* url);
bool hasWeChatInstalled();

// What closeGame and restartGame run: the application shell's exit (its
// short exit animation, then the process ends). Until the shell installs
// one, the request is only logged.
using exit_handler = void (*)();
void set_exit_handler(exit_handler handler);

// Forgets the analytics account made by the first submitRoleInfo; for tests.
void reset_role_account();

}  // namespace zelko::sys
