// The module is the whole plug-in library; static construction builds the plug-in object and
// the commands, and the exports answer the host's questions before it loads the plug-in.
