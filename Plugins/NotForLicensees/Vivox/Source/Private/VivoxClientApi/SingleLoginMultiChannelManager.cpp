#include "SingleLoginMultiChannelManager.h"

#include "ClientApiCommon.h"

namespace VivoxClientApi
{
namespace
{
constexpr const char* LoginCtor = "VivoxClientApi::SingleLoginMultiChannelManager::SingleLoginMultiChannelManager";
constexpr const char* LoginHandleResponse = "VivoxClientApi::SingleLoginMultiChannelManager::HandleResponse";
} // namespace

SingleLoginMultiChannelManager::SingleLoginMultiChannelManager(IClientApiEventHandler* handler,
	const std::string& connectorHandle, const AccountName& name, bool multiChannel)
	: m_accountName(name), m_connectorHandle(connectorHandle), m_handler(handler), m_sg(handler), m_multiChannel(multiChannel)
{
	if (connectorHandle.empty())
	{
		VCS_ASSERT_REPORT(handler, LoginCtor, "!connectorHandle.empty()");
	}
	if (!name.IsValid())
	{
		VCS_ASSERT_REPORT(handler, LoginCtor, "name.IsValid()");
	}
}

void SingleLoginMultiChannelManager::NextState()
{
	if (m_currentLoginState == LoginStateLoggedOut && m_desiredLoginState == LoginStateLoggedIn)
	{
		const std::string h = GenerateHandle("A");
		auto* req = NewRequest(vx_req_account_anonymous_login_create);
		if (req == nullptr)
		{
			return;
		}
		req->connector_handle = SdkCopy(m_connectorHandle);
		req->base.cookie = SdkCopy(h);
		req->account_handle = SdkCopy(h);
		req->account_name = SdkCopy(m_accountName.ToString());
		req->display_name = SdkCopy(m_accountName.ToString());
		req->credentials = SdkCopy(m_credentials);
		req->participant_update_frequency = 100;
		req->enable_presence = 0;
		req->enable_text = 0;
		m_accountHandle = h;
		m_currentLoginState = LoginStateLoggingIn;
		IssueRequest(&req->base);
	}
	else if ((m_currentLoginState == LoginStateLoggingIn || m_currentLoginState == LoginStateLoggedIn) &&
			 m_desiredLoginState == LoginStateLoggedOut)
	{
		auto* req = NewRequest(vx_req_account_logout_create);
		if (req == nullptr)
		{
			return;
		}
		req->account_handle = SdkCopy(m_accountHandle);
		m_currentLoginState = LoginStateLoggingOut;
		IssueRequest(&req->base);
	}
	if (m_currentLoginState == LoginStateLoggedIn && m_desiredLoginState == LoginStateLoggedIn)
	{
		m_sg.NextState(m_accountName, m_accountHandle);
	}
}

void SingleLoginMultiChannelManager::CollectEndings(std::vector<std::function<void(IClientApiEventHandler&)>>& endings) const
{
	const AccountName name = m_accountName;
	for (const auto& [uri, channel] : m_sg.GetChannels())
	{
		const Uri channelUri = uri;
		if (channel->GetCurrentState() != Channel::ChannelStateDisconnected)
		{
			endings.push_back([name, channelUri](IClientApiEventHandler& h) { h.onChannelExited(name, channelUri, 0); });
		}
		else if (channel->GetDesiredState() == Channel::ChannelStateConnected)
		{
			endings.push_back([name, channelUri](IClientApiEventHandler& h) {
				h.onChannelJoinFailed(name, channelUri, VX_E_CONNECTION_TERMINATED);
			});
		}
	}
	const bool loginPending = m_desiredLoginState == LoginStateLoggedIn &&
							  (m_currentLoginState == LoginStateLoggedOut || m_currentLoginState == LoginStateLoggingIn);
	if (loginPending)
	{
		endings.push_back([name](IClientApiEventHandler& h) { h.onLoginFailed(name, VX_E_CONNECTION_TERMINATED); });
	}
	else if (m_currentLoginState != LoginStateLoggedOut)
	{
		endings.push_back([name](IClientApiEventHandler& h) { h.onLogoutCompleted(name); });
	}
}

void SingleLoginMultiChannelManager::HandleResponse(vx_resp_base_t* resp)
{
	switch (resp->type)
	{
	case resp_account_anonymous_login:
	{
		auto* req = reinterpret_cast<vx_req_account_anonymous_login_t*>(resp->request);
		if (TextOf(req->account_handle) != m_accountHandle)
		{
			VCS_ASSERT_REPORT(m_handler, LoginHandleResponse, "req->account_handle == m_accountHandle");
			return;
		}
		if (m_currentLoginState != LoginStateLoggingIn)
		{
			VCS_ASSERT_REPORT(m_handler, LoginHandleResponse, "m_currentLoginState == LoginStateLoggingIn");
			return;
		}
		if (m_desiredLoginState == LoginStateLoggedIn)
		{
			const auto alive = m_life.Watch();
			if (resp->return_code == 1)
			{
				m_currentLoginState = m_desiredLoginState = LoginStateLoggedOut;
				m_handler->onLoginFailed(m_accountName, resp->status_code);
			}
			else
			{
				m_currentLoginState = LoginStateLoggedIn;
				m_handler->onLoginCompleted(m_accountName);
			}
			if (alive.expired())
			{
				return;
			}
		}
		NextState();
		return;
	}
	case resp_account_logout:
	{
		auto* req = reinterpret_cast<vx_req_account_logout_t*>(resp->request);
		if (TextOf(req->account_handle) != m_accountHandle)
		{
			VCS_ASSERT_REPORT(m_handler, LoginHandleResponse, "req->account_handle == m_accountHandle");
			return;
		}
		if (m_currentLoginState != LoginStateLoggingOut)
		{
			VCS_ASSERT_REPORT(m_handler, LoginHandleResponse, "m_currentLoginState == LoginStateLoggingOut");
			return;
		}
		if (m_desiredLoginState == LoginStateLoggedOut)
		{
			const auto alive = m_life.Watch();
			if (resp->return_code == 1)
			{
				m_currentLoginState = m_desiredLoginState = LoginStateLoggedIn;
				m_handler->onLogoutFailed(m_accountName, resp->status_code);
			}
			else
			{
				m_currentLoginState = LoginStateLoggedOut;
				m_sg.Clear();
				m_handler->onLogoutCompleted(m_accountName);
			}
			if (alive.expired())
			{
				return;
			}
		}
		NextState();
		return;
	}
	case resp_sessiongroup_create:
	{
		auto* r = reinterpret_cast<vx_resp_sessiongroup_create_t*>(resp);
		if (resp->return_code != 0)
		{
			VCS_ASSERT_REPORT(m_handler, LoginHandleResponse, "resp->base.return_code == 0");
		}
		else if (m_sg.GetSessionGroupHandle() != TextOf(r->sessiongroup_handle))
		{
			VCS_ASSERT_REPORT(m_handler, LoginHandleResponse, "m_sg.GetSessionGroupHandle() == resp->sessiongroup_handle");
		}
		return;
	}
	default:
		return;
	}
}
} // namespace VivoxClientApi
