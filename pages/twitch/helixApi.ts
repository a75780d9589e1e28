// Every Helix operation in one import. Arguments always begin with the client ID and the
// access token (the broadcaster lookup takes the client secret in the token's place).

export {
  banUser,
  getBannedUsers,
  getUnbanRequests,
  resolveUnbanRequest,
  timeoutUser,
  unbanUser,
  type BannedUser,
  type UnbanRequest,
  type UnbanRequestStatus,
  type UnbanResolution,
} from "./helixBans";
export { approveHeldMessage, deleteChatMessage, denyHeldMessage, sendChatMessage, warnChatUser } from "./helixChat";
export { fetchChatSettings, readChatSettings, updateChatSettings } from "./helixChatSettings";
export { HttpError, isHttpError, MISSING_CHANNEL, MISSING_CHANNEL_OR_USER } from "./helixErrors";
export { addModerator, addVip, removeModerator, removeVip } from "./helixMemberActions";
export { fetchModeratedChannels, type ModeratedChannelsResult } from "./helixModeratedChannels";
export { fetchAllPages } from "./helixPaging";
export { cancelRaid, fetchActiveRaidStatus, fetchRaidTargetStreams, readActiveRaidStatus, startRaid } from "./helixRaids";
export { helixRequest } from "./helixRequest";
export { fetchFollowSince, fetchUserAccount } from "./helixRiskLookups";
export {
  fetchAllFollowers,
  fetchAllSubscribers,
  fetchChatters,
  fetchFollowerCount,
  fetchModerators,
  fetchSubscriberCount,
  fetchVips,
  readChatters,
  readFollowerCount,
  readModerators,
  readSubscriberCount,
  readVips,
} from "./helixRoster";
export { fetchChannelInformation, fetchStreamInfo, readStreamInfo, resolveGameId, updateChannelInformation } from "./helixStreamInfo";
export { installHelixTransport, type FetchLike, type HelixTransport } from "./helixTransport";
export type * from "./helixTypes";
export { fetchBroadcasterInfo, lookupBroadcasterId } from "./helixUsers";
