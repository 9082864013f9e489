// One voice login of the connection and its session group.
#pragma once

#include "ClientApiCommon.h"
#include "MultiChannelSessionGroup.h"

#include <functional>
#include <string>
#include <vector>

namespace VivoxClientApi
{
class SingleLoginMultiChannelManager
{
public:
	enum LoginState
	{
		LoginStateLoggedOut = 0,
		LoginStateLoggingIn = 1,
		LoginStateLoggedIn = 2,
		LoginStateLoggingOut = 3,
	};

	SingleLoginMultiChannelManager(IClientApiEventHandler* handler, const std::string& connectorHandle,
		const AccountName& name, bool multiChannel);

	void NextState();
	// Answers to account_anonymous_login, account_logout and sessiongroup_create.
	void HandleResponse(vx_resp_base_t* resp);

	const AccountName& GetAccountName() const { return m_accountName; }
	const std::string& GetAccountHandle() const { return m_accountHandle; }
	MultiChannelSessionGroup& GetSessionGroup() { return m_sg; }
	bool IsMultiChannel() const { return m_multiChannel; }
	int GetCurrentLoginState() const { return m_currentLoginState; }
	int GetDesiredLoginState() const { return m_desiredLoginState; }

	void SetDesiredLoginState(int state) { m_desiredLoginState = state; }
	// The live connector's handle, which the next login request carries.
	void SetConnectorHandle(const std::string& connectorHandle) { m_connectorHandle = connectorHandle; }
	// What the handler is to hear when the connection ends this login: each channel's exit (or
	// a join that never started failing), then the login failing or the session ending.
	void CollectEndings(std::vector<std::function<void(IClientApiEventHandler&)>>& endings) const;
	void SetCredentials(const char* credentials) { m_credentials = credentials != nullptr ? credentials : ""; }

private:
	AccountName m_accountName;
	std::string m_accountHandle;
	std::string m_connectorHandle;
	int m_desiredLoginState = LoginStateLoggedOut;
	std::string m_credentials;
	int m_currentLoginState = LoginStateLoggedOut;
	IClientApiEventHandler* m_handler;
	MultiChannelSessionGroup m_sg;
	bool m_multiChannel;
	Lifetime m_life;
};
} // namespace VivoxClientApi
