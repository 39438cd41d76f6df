// The identifiers of the program's string table (resources/string_table.rc), one name for each text.
#pragma once

// The manager's source lists.
constexpr int kString_RemoteSources = 102;
constexpr int kString_DefaultSource = 103;
constexpr int kString_SourceNames = 203;
constexpr int kString_FerrandSources = 213;

// The detail texts of a package row.
constexpr int kVersionText_Installed = 130; // vendor, version, formatted date
constexpr int kVersionText_Plain = 131;     // vendor, version
constexpr int kVersionText_Update = 132;    // vendor, version, update version

// The views of the package table: the footer's rights notice, the title of the terms and the address of the
// terms page; the cell's links and buttons; the rate under a progress bar ("%1 of %2", "%1 of %2 -- %3").
constexpr int kVxTolvaFooter_NoticeText = 133;
constexpr int kVxTolvaFooter_TermsText = 134;
constexpr int kVxTolvaFooter_TermsURL = 184;
constexpr int kVxTolvaCell_ReleaseNotesText = 175;
constexpr int kVxTolvaCell_MoreText = 176;
constexpr int kVxTolvaCell_CancelText = 187;
constexpr int kVxTolvaProgress_CountsText = 190;
constexpr int kVxTolvaProgress_TimeLeftText = 191;

// The size and duration texts.
constexpr int kVxEnvironment_Bytes = 178; // 179 kB, 180 MB, 181 GB, 182 TB follow
constexpr int kVxEnvironment_Days = 192;
constexpr int kVxEnvironment_Hours = 193;
constexpr int kVxEnvironment_Minutes = 194;
constexpr int kVxEnvironment_Seconds = 195;
constexpr int kVxEnvironment_LessThanAMinute = 196;
constexpr int kVxEnvironment_Day = 197;
constexpr int kVxEnvironment_Hour = 198;
constexpr int kVxEnvironment_AboutAMinute = 201;
constexpr int kVxEnvironment_AboutSeconds = 202;

// The application controller and the main window.
constexpr int kString_ProductName = 104;
constexpr int kString_BusyCaption = 105;
constexpr int kString_BusyQuestion = 106;
constexpr int kString_FatalCaption = 107;
constexpr int kString_FatalText = 108;
constexpr int kString_AnotherInstanceCaption = 117;
constexpr int kString_AnotherInstanceText = 118;
constexpr int kString_Version = 157;
constexpr int kString_Help = 174;
constexpr int kString_Restarting = 208;
constexpr int kString_WaitTitle = 211;
constexpr int kString_WaitMessage = 212;
constexpr int kString_RestartFailed = 230;

// The package list and its decisions.
constexpr int kPackageListText_DependenciesCaption = 109;
constexpr int kPackageListText_DependenciesQuestion = 110;
constexpr int kPackageListText_CancelCaption = 111;
constexpr int kPackageListText_CancelQuestion = 112;
constexpr int kPackageListText_UninstallCaption = 113;
constexpr int kPackageListText_UninstallQuestion = 114;
constexpr int kPackageListText_InstallationError = 115;
constexpr int kPackageListText_PhantomCaption = 121;
constexpr int kPackageListText_PhantomMessage = 122;
constexpr int kPackageListText_FilesInUseCaption = 125;
constexpr int kPackageListText_FilesInUseMessage = 126;
constexpr int kPackageListText_Looking = 135;
constexpr int kPackageListText_UpdatesAvailable = 136;
constexpr int kPackageListText_CannotConnect = 138;
constexpr int kPackageListText_InstalledSection = 140;
constexpr int kPackageListText_AvailableSection = 141;
constexpr int kPackageListText_Update = 142;
constexpr int kPackageListText_UpdateAll = 143;
constexpr int kPackageListText_Install = 144;
constexpr int kPackageListText_Uninstall = 146;
constexpr int kPackageListText_Downloading = 147;
constexpr int kPackageListText_Canceling = 154;
constexpr int kPackageListText_Waiting = 155;
constexpr int kPackageListText_UpdatesSection = 158;
constexpr int kPackageListText_NoSoftware = 159;
constexpr int kPackageListText_WaitingForOthers = 164;
constexpr int kPackageListText_WaitingToInstall = 165;
constexpr int kPackageListText_Finished = 166;
constexpr int kPackageListText_Paused = 167;
constexpr int kPackageListText_Error = 168;
constexpr int kPackageListText_PausedQuestion = 169;
constexpr int kPackageListText_PausedCaption = 170;
constexpr int kPackageListText_UpdateAllQuestion = 172;
constexpr int kPackageListText_UpdateAllCaption = 173;
constexpr int kPackageListText_OutOfDiskSpace = 177;
constexpr int kPackageListText_Pause = 185;
constexpr int kPackageListText_Resume = 186;
constexpr int kPackageListText_Installing = 188;
constexpr int kPackageListText_Removing = 189;
constexpr int kPackageListText_MissingCaption = 204;
constexpr int kPackageListText_MissingMessage = 205;
constexpr int kPackageListText_VersionCaption = 206;
constexpr int kPackageListText_VersionMessage = 207;
constexpr int kPackageListText_SelfUpdateTitle = 209;
constexpr int kPackageListText_SelfUpdateMessage = 210;

// The queue and its error reports.
constexpr int kString_ContactSupport = 116;
constexpr int kString_DependenciesInstalled = 128;
constexpr int kString_Unpacking = 149;
constexpr int kString_Installing = 150;
constexpr int kString_Configuring = 151;
constexpr int kString_Complete = 152;
constexpr int kString_Uninstalling = 153;
constexpr int kString_Validating = 156;
constexpr int kString_DownloadStatus = 162;
constexpr int kString_DownloadResult = 163;
constexpr int kString_DownloadProblem = 171;
constexpr int kString_Verifying = 214;
