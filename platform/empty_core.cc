// Placeholder so that the core library exists before its first module.
